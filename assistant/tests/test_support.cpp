/*
 * Creates throwaway folders and changes process-wide state (environment, working folder, umask),
 * then puts it all back in destructors. HermeticHome builds on the other two types: its destructor
 * body leaves the work folder, then env_ restores the variables, and dir_, declared first, is
 * deleted last. Since this state belongs to the whole process, overlapping instances must nest.
 */
#include "test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace assistant::test {

TempDir::TempDir() {
  // mkdtemp() overwrites the six X's in place, so it needs a writable buffer.
  std::string tmpl = (std::filesystem::temp_directory_path() / "tv-assistant-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make folders unreadable or foreign; take them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // chmod() follows links, so without this test a link could change a file outside the tree. It
    // runs before the iterator advances, so a locked folder is opened up before being entered.
    if (!it->is_symlink()) ::chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::~ScopedEnv() {
  // Newest first, so that a name set twice ends at its oldest saved value.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    else
      ::unsetenv(it->first.c_str());
  }
}

void ScopedEnv::set(const std::string& name, std::optional<std::string> value) {
  const char* old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

HermeticHome::HermeticHome() : old_cwd_(std::filesystem::current_path()), old_umask_(::umask(022)) {
  for (const char* sub : {"home", "local", "data", "tmp", "work"})
    std::filesystem::create_directory(dir_.path() / sub);
  env_.set("HOME", (dir_.path() / "home").string());
  env_.set("LOCALAPPDATA", (dir_.path() / "local").string());
  env_.set("XDG_DATA_HOME", (dir_.path() / "data").string());
  env_.set("XDG_CONFIG_HOME", (dir_.path() / "home" / ".config").string());
  env_.set("XDG_CACHE_HOME", (dir_.path() / "home" / ".cache").string());
  env_.set("TMPDIR", (dir_.path() / "tmp").string());
  std::filesystem::current_path(dir_.path() / "work");
}

HermeticHome::~HermeticHome() {
  std::filesystem::current_path(old_cwd_);
  ::umask(old_umask_);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  // The failure value cannot be a real result, which is at most 07777.
  if (::lstat(p.c_str(), &st) != 0) return 0xFFFFFFFF;
  return st.st_mode & 07777;
}

} // namespace assistant::test

#pragma once
// Hermetic surroundings for the assistant tests: temporary folders, environment variables and
// working folder restored on scope exit.
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace assistant::test {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

// Sets (a value) or unsets (nullopt) variables, restoring the old values on exit.
class ScopedEnv {
public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, std::optional<std::string> value);

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Points HOME, LOCALAPPDATA, XDG_* and TMPDIR into a temporary folder and works inside it.
class HermeticHome {
public:
  HermeticHome();
  ~HermeticHome();
  const std::filesystem::path& root() const { return dir_.path(); }
  ScopedEnv& env() { return env_; }

private:
  TempDir dir_;
  ScopedEnv env_;
  std::filesystem::path old_cwd_;
  mode_t old_umask_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);
// Permission bits of a path, links not followed.
unsigned mode_of(const std::filesystem::path& p);

} // namespace assistant::test

#pragma once
// Shared by the updater's tests: private temporary folders, files, child runs, and key
// pairs and signatures made by Debian's minisign tool.
#include "framework/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace updater_test {

namespace fs = std::filesystem;

class TempDir {
public:
  TempDir() {
    const char* t = std::getenv("TMPDIR");
    std::string templ = std::string(t && *t ? t : "/tmp") + "/fw-updater-test-XXXXXX";
    if (mkdtemp(templ.data())) path_ = templ;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Exit status of argv, run without a shell.
inline int run(const std::vector<std::string>& argv) {
  auto pid = framework::spawn_process(argv);
  if (!pid) return -1;
  return framework::wait_process(pid.value());
}

inline std::string base64(const std::string& bytes) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                 (unsigned char)bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6)
      out += k[(v >> s) & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += k[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// A minisign key pair in a folder of its own.
struct KeyPair {
  std::string pub_path, sec_path;
  std::string pub_file() const { return read_file(pub_path); }
  // The updater's setting form.
  std::string setting() const { return base64(pub_file()); }
};

inline KeyPair make_key(const TempDir& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key")};
  EXPECT_EQ(run({"minisign", "-G", "-f", "-p", k.pub_path, "-s", k.sec_path, "-W"}), 0)
      << "minisign -G";
  return k;
}

// The trusted comment a release publisher writes: the file and the version it signs.
inline std::string release_comment(const std::string& file, const std::string& version) {
  return "timestamp:1797887594\tfile:" + fs::path(file).filename().string() +
         "\tversion:" + version;
}

// The ".minisig" text for file, prehashed unless legacy; with a version, the trusted
// comment names it as a release publisher does, otherwise it is minisign's default.
inline std::string sign(const KeyPair& key, const std::string& file, bool legacy = false,
                        const std::string& version = "") {
  const std::string sig =
      file + (legacy ? ".legacy" : "") + (version.empty() ? "" : "." + version) + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S", "-s", key.sec_path, "-m", file, "-x", sig};
  if (legacy) argv.push_back("-l");
  if (!version.empty()) {
    argv.push_back("-t");
    argv.push_back(release_comment(file, version));
  }
  EXPECT_EQ(run(argv), 0) << "minisign -S";
  return read_file(sig);
}

} // namespace updater_test

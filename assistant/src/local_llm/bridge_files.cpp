/*
 * Resolves one per-user data folder and reads, writes and compares the bridge's files in it. The
 * functions that touch file contents take the path from app_data_dir, open it through
 * open_checked_dir, and then reach files by name relative to that descriptor, so the owner and
 * mode checks hold for the very folder being used. Writes go through replace_file, which swaps in
 * a finished file. The embedded script is written only when the stored copy differs, and a stored
 * token is reused when it passes the checks, otherwise a new one is made.
 */
#include "assistant/bridge_files.h"

#include "assistant/siphash.h"
#include "assistant/text.h"
#include "fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace assistant {
namespace detail {
// The array is declared without a bound, so sizeof cannot give its length and the separate size
// constant has to match it.
extern const unsigned char kEmbeddedBridgeScript[];
extern const std::size_t kEmbeddedBridgeScriptSize;
} // namespace detail

namespace {

using detail::UniqueFd;
namespace fs = std::filesystem;

constexpr std::size_t kMaxTokenFileBytes = 64 * 1024;

fs::path data_base() {
  // The first variable that is set wins: with both XDG_DATA_HOME and TMPDIR set, the folder lands
  // under XDG_DATA_HOME.
  for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME", "TMPDIR"})
    if (const char* v = std::getenv(name)) return fs::path(v);
  return fs::path("/tmp");
}

// mkdir -p with owner-only permissions; errors are left to the later use of the folder.
void make_private_dirs(const fs::path& dir) {
  fs::path prefix;
  // For "/home/u" the prefixes are "/", "/home" and "/home/u". A folder that already exists makes
  // mkdir fail harmlessly and keeps its old mode, which is why open_checked_dir has to look at the
  // mode itself.
  for (const fs::path& part : dir) {
    prefix /= part;
    if (part == "/" || part == "." || part == "..") continue;
    ::mkdir(prefix.c_str(), 0700);
  }
}

// Hands out a descriptor only for a real directory that the effective user owns and nobody else
// can write to. O_NOFOLLOW concerns the last path component only, so parent folders may still be
// links.
Result<UniqueFd> open_checked_dir(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    // Saved first because lstat may overwrite errno. The lstat result only picks a clearer
    // message; the open has failed either way.
    const int err = errno;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return error("data folder " + dir.string() + " is a symbolic link");
      if (!S_ISDIR(st.st_mode)) return error("data folder " + dir.string() + " is not a directory");
    }
    return error(system_error_text(err));
  }
  // Checked on the open descriptor, so the folder cannot be swapped after the check.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return error(system_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return error("data folder " + dir.string() + " is not a directory");
  if (st.st_uid != ::geteuid())
    return error("data folder " + dir.string() + " belongs to another user");
  // Reading by others is tolerated: mode 0755 passes, while 0775 fails on the group write bit.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return error("data folder " + dir.string() + " is writable by group or others");
  return fd;
}

Result<std::string> read_regular_file(int dirfd, const std::string& name, std::size_t max_bytes,
                                      struct stat* info = nullptr) {
  // O_NONBLOCK keeps a FIFO in that place from blocking the open.
  UniqueFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return error(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return error(system_error_text(errno));
  // Taken from the same descriptor as the content, so mode and owner describe exactly the file
  // that is read. If the open or fstat fails, the caller's struct stays untouched.
  if (info) *info = st;
  if (!S_ISREG(st.st_mode)) return error(name + " is not a regular file");
  std::string out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(system_error_text(errno));
    }
    if (n == 0) break;
    // Checked before appending, so the result never grows past the limit. A file of exactly
    // max_bytes is accepted; one byte more is an error, not a cut-off result.
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) return error(name + " is too large");
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void fill_random(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  std::size_t got = 0;
  while (got < size) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so each round
    // continues at the first unfilled byte.
    const ssize_t n = ::getrandom(p + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (got == size) return;
  // Kernels without getrandom: the random device is the same source.
  std::random_device rd("/dev/urandom");
  // Continues after the bytes already obtained, keeping the low eight bits of each drawn number.
  for (; got < size; ++got)
    p[got] = static_cast<unsigned char>(rd());
}

std::string hex16(std::uint64_t v) {
  // Sixteen digits plus the terminating NUL. Leading zeros are kept, so 255 becomes
  // 00000000000000ff and the width is fixed.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// Writes the whole content to a new file next to the target and renames it into place, so a
// reader never sees a half-written file and a link in the target's place is replaced, not
// followed.
Result<void> replace_file(int dirfd, const std::string& name, std::string_view content,
                          mode_t mode) {
  UniqueFd fd;
  std::string tmp;
  // O_EXCL refuses a name that already exists, so a foreign file is never opened for writing. Only
  // that collision earns another random suffix; other errors end the call at once.
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    std::uint64_t suffix = 0;
    fill_random(&suffix, sizeof suffix);
    tmp = "." + name + "." + hex16(suffix) + ".tmp";
    fd.reset(
        ::openat(dirfd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd && errno != EEXIST) return error(system_error_text(errno));
  }
  if (!fd) return error(system_error_text(EEXIST));
  // The error code arrives by value, so the close and unlink in here cannot change what is
  // reported.
  const auto fail = [&](int err) {
    fd.reset();
    ::unlinkat(dirfd, tmp.c_str(), 0);
    return error(system_error_text(err));
  };
  // The umask must not loosen or tighten what we ask for.
  if (::fchmod(fd.get(), mode) != 0) return fail(errno);
  std::size_t done = 0;
  // write may accept only part of the data; the next round resumes at the first unwritten byte.
  // Empty content skips the loop and yields an empty file.
  while (done < content.size()) {
    const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  // release gives up ownership before the close, so the reset inside fail does not close the same
  // descriptor number again. Close is checked because some file systems report write errors only
  // here.
  if (::close(fd.release()) != 0) return fail(errno);
  if (::renameat(dirfd, tmp.c_str(), dirfd, name.c_str()) != 0) return fail(errno);
  return {};
}

} // namespace

// Creates the folder as a side effect on each call, so the path helpers below do too. The path is
// returned even if creation failed.
fs::path app_data_dir() {
  const fs::path dir = data_base() / kAppDataFolderName;
  make_private_dirs(dir);
  return dir;
}

fs::path bridge_script_path() {
  return app_data_dir() / kBridgeScriptName;
}
fs::path bridge_token_path() {
  return app_data_dir() / kBridgeTokenName;
}
fs::path bridge_log_path() {
  return app_data_dir() / kBridgeLogName;
}

Result<void> check_app_data_dir() {
  auto dir = open_checked_dir(app_data_dir());
  if (!dir) return error(dir.error());
  return {};
}

std::string_view embedded_bridge_script() {
  return {reinterpret_cast<const char*>(detail::kEmbeddedBridgeScript),
          detail::kEmbeddedBridgeScriptSize};
}

Result<void> write_bridge_script() {
  const fs::path dir = app_data_dir();
  const std::string name(kBridgeScriptName);
  const std::string path = (dir / name).string();
  // Puts the full path in front of the cause for each failure of this function.
  const auto failed = [&](const std::string& why) {
    return error("не удалось записать " + path + ": " + why);
  };
  auto dirfd = open_checked_dir(dir);
  if (!dirfd) return failed(dirfd.error());
  const std::string_view script = embedded_bridge_script();
  // One byte more than the script is enough to tell a longer file apart.
  auto current = read_regular_file(dirfd.value().get(), name, script.size() + 1);
  // A read that fails counts as a difference. For a 1000-byte script, a 1001-byte file is read and
  // compares unequal, and a 1002-byte file fails the read; both get replaced, as does a missing
  // file.
  if (current && current.value() == script) return {};
  auto written = replace_file(dirfd.value().get(), name, script, 0600);
  if (!written) return failed(written.error());
  return {};
}

// Builds 32 hex digits from two keyed hashes. The clock is read once, so the halves share a time
// stamp and differ through a fresh random key and the index.
std::string make_bridge_token() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::string token;
  for (std::uint64_t index = 0; index < 2; ++index) {
    SipKey key{};
    fill_random(key.data(), key.size());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    const unsigned __int128 stamp = ns > 0 ? static_cast<unsigned __int128>(ns) : 0;
    // Index 0 leaves the process id as it is and index 1 flips its lowest bit: 1234 gives 1234,
    // then 1235.
    const std::uint64_t first = static_cast<std::uint64_t>(::getpid()) ^ index;
    // Both values little-endian, the first as 64 bits and the time as 128 bits.
    unsigned char data[24];
    for (int i = 0; i < 8; ++i)
      data[i] = static_cast<unsigned char>(first >> (8 * i));
    for (int i = 0; i < 16; ++i)
      data[8 + i] = static_cast<unsigned char>(stamp >> (8 * i));
    token += hex16(siphash_1_3(key, std::string_view(reinterpret_cast<char*>(data), 24)));
  }
  return token;
}

// Returns a usable token whatever happens to the file. A stored one is kept if it can be read, is
// valid UTF-8 and is long enough after trimming; otherwise a new one takes its place.
std::string load_or_create_bridge_token() {
  const std::string name(kBridgeTokenName);
  auto dirfd = open_checked_dir(app_data_dir());
  if (dirfd) {
    struct stat st {};
    auto stored = read_regular_file(dirfd.value().get(), name, kMaxTokenFileBytes, &st);
    if (stored && text::is_valid_utf8(stored.value())) {
      const std::string_view trimmed = text::trim_white_space(stored.value());
      // The mask below covers the special bits and all group and other bits: 0600 leaves nothing,
      // 0640 leaves 040 and triggers the rewrite.
      if (trimmed.size() >= kMinBridgeTokenBytes) {
        // A token others can read (or a file that is not ours) is put back private, content
        // and all: a running bridge keeps the token it was started with.
        if ((st.st_mode & 07077) != 0 || st.st_uid != ::geteuid())
          (void)replace_file(dirfd.value().get(), name, stored.value(), 0600);
        // Copied because the view points into stored, which ends with this block.
        return std::string(trimmed);
      }
    }
  }
  std::string token = make_bridge_token();
  // A token that cannot be stored still serves this call; an unsafe folder is never written.
  if (dirfd) (void)replace_file(dirfd.value().get(), name, token, 0600);
  return token;
}

Result<std::string> read_app_data_file(std::string_view name, std::size_t max_bytes) {
  auto dirfd = open_checked_dir(app_data_dir());
  if (!dirfd) return error(dirfd.error());
  return read_regular_file(dirfd.value().get(), std::string(name), max_bytes);
}

// Returns at most the last max_bytes of a file, where read_app_data_file would refuse a larger
// one. The cut is by bytes, so the result can begin in the middle of a line or character.
Result<std::string> read_app_data_file_tail(std::string_view name, std::size_t max_bytes) {
  auto dirfd = open_checked_dir(app_data_dir());
  if (!dirfd) return error(dirfd.error());
  const std::string file(name);
  UniqueFd fd(
      ::openat(dirfd.value().get(), file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return error(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return error(system_error_text(errno));
  if (!S_ISREG(st.st_mode)) return error(file + " is not a regular file");
  const auto size = static_cast<std::size_t>(st.st_size);
  // With a limit of 300, a 1000-byte file is read from offset 700 and a 200-byte file from 0.
  const off_t start = size > max_bytes ? static_cast<off_t>(size - max_bytes) : 0;
  std::string out;
  char buf[16384];
  // The start is fixed from the size seen above. If the file grows meanwhile, the loop still stops
  // at max_bytes; if it shrinks, the read ends early with less.
  for (off_t at = start; out.size() < max_bytes;) {
    const ssize_t n = ::pread(fd.get(), buf, std::min(sizeof buf, max_bytes - out.size()), at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return error(system_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

} // namespace assistant

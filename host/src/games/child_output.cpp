#include "games/child_output.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char **environ;

namespace host {
namespace {

class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd &operator=(UniqueFd &&o) noexcept {
    reset(std::exchange(o.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

private:
  int fd_ = -1;
};

class SpawnFileActions {
public:
  SpawnFileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  ~SpawnFileActions() {
    if (ok_)
      posix_spawn_file_actions_destroy(&fa_);
  }
  SpawnFileActions(const SpawnFileActions &) = delete;
  SpawnFileActions &operator=(const SpawnFileActions &) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t *get() { return &fa_; }

private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

class SpawnAttr {
public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_)
      posix_spawnattr_destroy(&attr_);
  }
  SpawnAttr(const SpawnAttr &) = delete;
  SpawnAttr &operator=(const SpawnAttr &) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t *get() { return &attr_; }

private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

// Reaps the child on every path out of the caller.
class ChildReaper {
public:
  explicit ChildReaper(pid_t pid) : pid_(pid) {}
  ~ChildReaper() {
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ChildReaper(const ChildReaper &) = delete;
  ChildReaper &operator=(const ChildReaper &) = delete;

private:
  pid_t pid_;
};

// The pipe end the child writes must not sit on 0..2, or the dup2 below would not clear
// its close-on-exec flag (only possible when our own standard descriptors are closed).
bool move_above_std(UniqueFd &fd) {
  if (fd.get() > STDERR_FILENO)
    return true;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0)
    return false;
  fd.reset(moved);
  return true;
}

} // namespace

std::optional<std::string> run_and_read_stdout(const std::string &program,
                                               const std::vector<std::string> &args) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return std::nullopt;
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  if (!move_above_std(write_end))
    return std::nullopt;

  SpawnFileActions actions;
  SpawnAttr attr;
  if (!actions.ok() || !attr.ok())
    return std::nullopt;
  if (posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) ||
      posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO) ||
      posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0) ||
      // Descriptors some other part of the process opened without close-on-exec stay ours.
      posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1))
    return std::nullopt;

  // The child starts with every signal at its default and none blocked, whatever this
  // thread or the rest of the program has ignored or masked.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (posix_spawnattr_setsigdefault(attr.get(), &all) ||
      posix_spawnattr_setsigmask(attr.get(), &none) ||
      posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK))
    return std::nullopt;

  std::vector<char *> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid;
  if (posix_spawnp(&pid, program.c_str(), actions.get(), attr.get(), argv.data(), environ) != 0)
    return std::nullopt;
  ChildReaper reaper(pid);
  write_end.reset(); // so that the read sees end of file when the child is done
  // Closed before the reaper waits, so a child still writing cannot block that wait.
  UniqueFd reading = std::move(read_end);

  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(reading.get(), buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break; // end of file, or a read error: keep what arrived
    }
  }
  return out;
}

} // namespace host

/*
 * Starts child processes with posix_spawn and collects their exit codes. spawn_detached builds on
 * spawn_process and wait_process, with a thread that does the waiting.
 */
#include "framework/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace framework {

Result<pid_t> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& opts) {
  if (argv.empty()) return error("no program to run");
  std::vector<char*> cargv;
  // The pointers borrow from argv, which has to stay unchanged until the spawn returns.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored and blocked signals survive exec, so without both resets the child would inherit this
  // process's settings.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (opts.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Nothing beyond the standard three reaches the child, not even descriptors this process
  // inherited without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (opts.stdio_to_null) {
    for (int fd = 0; fd <= 2; ++fd)
      posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }

  pid_t pid = -1;
  int rc = opts.search_path ? posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), environ)
                            : posix_spawn(&pid, cargv[0], &fa, &attr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) return error(argv[0] + ": " + std::strerror(rc));
  return pid;
}

Result<pid_t> spawn_detached(const std::vector<std::string>& argv) {
  SpawnOptions o;
  o.new_session = true;
  auto pid = spawn_process(argv, o);
  if (pid.ok()) {
    pid_t p = pid.value();
    // Without a wait the ended child would stay a zombie.
    std::thread([p] { wait_process(p); }).detach();
  }
  return pid;
}

// Gives the exit code, such as 3 for exit(3), or -1 when a signal ended the child or waitpid
// failed. An interrupted wait is repeated.
int wait_process(pid_t pid) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace framework

#include "relaunch.h"

#include "framework/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace framework::core {

std::string relaunch_path(std::string_view exe_link, std::string_view appimage) {
  if (!appimage.empty()) return std::string(appimage);
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe_link.size() > kDeleted.size() &&
      exe_link.substr(exe_link.size() - kDeleted.size()) == kDeleted)
    exe_link.remove_suffix(kDeleted.size());
  return std::string(exe_link);
}

Result<pid_t> spawn_after_exit(const std::vector<std::string>& argv,
                               std::chrono::milliseconds limit) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return error("no program path");
  // Everything the child needs is made before fork: after it, only async-signal-safe calls.
  std::vector<char*> cargv;
  for (const auto& a : argv)
    cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  const pid_t parent = getpid();
  const long polls = limit.count() / 50 + 1;
  const timespec step{0, 50 * 1000 * 1000};

  pid_t pid = fork();
  if (pid < 0) return error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
      sigaction(s, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // Our copies of the program's descriptors (its bus connection above all) must not
    // keep them open past the program's exit.
    if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
      for (int fd = 3; fd < 65536; ++fd)
        close(fd);
    for (long i = 0; i < polls && getppid() == parent; ++i)
      nanosleep(&step, nullptr);
    execve(cargv[0], cargv.data(), environ);
    _exit(127);
  }
  // Reaped here should this process still run when the new copy ends.
  std::thread([pid] { wait_process(pid); }).detach();
  return pid;
}

} // namespace framework::core

/*
 * Recognises an update package, holds its bytes in a private temporary file and installs it,
 * either by running a package command or by swapping the AppImage file. Both installers read the
 * package through an open descriptor and copy it into a fresh mkdtemp folder before using it.
 * Clean-up sits in destructors, so each early error return also removes the temporary file and
 * folder.
 */
#include "update_install.h"

#include "framework/process.h"
#include "xdg.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace framework::core {

namespace {

// A folder made by mkdtemp and the one file put in it; both go when it goes.
class TempDir {
public:
  // mkdtemp writes the final name into path_ itself. An empty path_ marks failure and keeps the
  // destructor from removing anything.
  explicit TempDir(std::string templ) : path_(std::move(templ)) {
    if (!mkdtemp(path_.data())) path_.clear();
  }
  ~TempDir() {
    if (path_.empty()) return;
    // The file must go first, as rmdir removes only an empty folder. A failing unlink is ignored,
    // which covers a file that was renamed away or never created.
    if (!file_.empty()) unlink(file_.c_str());
    rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Only records the name and creates nothing. One name is remembered, so a second call would
  // leave the first file behind and the folder with it.
  std::string file(const std::string& name) { return file_ = path_ + "/" + name; }

private:
  std::string path_;
  std::string file_;
};

class Fd {
public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // fd_ becomes -1 before the result is known, so the destructor does not close the number again.
  // The result counts because a write error may surface only at close.
  bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
  int fd_;
};

bool write_all(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as failure too, otherwise a write without progress would loop forever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates path (which must not exist), copies the file open at from into it (from its
// start, in pieces) and syncs it.
bool copy_synced(const std::string& path, int from, mode_t mode) {
  // O_EXCL makes this fail if the name exists, even as a symbolic link. The file stays private to
  // its owner until the final mode is set after the copy.
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return false;
  std::vector<char> buf(64 * 1024);
  off_t at = 0;
  for (;;) {
    // pread leaves the descriptor's own offset alone, so it does not matter that earlier writes
    // may have left it at the end.
    ssize_t n = pread(from, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!write_all(fd.get(), buf.data(), static_cast<std::size_t>(n))) return false;
    at += n;
  }
  return fchmod(fd.get(), mode) == 0 && fsync(fd.get()) == 0 && fd.close();
}

// "/opt/app" gives "/opt" and "/app" gives "/". The path must contain a slash, which the results
// of realpath do.
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

PackageKind package_kind(std::string_view b) {
  if (b.substr(0, 21) == "!<arch>\ndebian-binary") return PackageKind::Deb;
  // The length test must come first, since the code below reads up to index 10. The literal is
  // split because "E" would otherwise be read as part of the hex escape.
  if (b.size() > 11 &&
      b.substr(0, 4) == "\x7f"
                        "ELF" &&
      b.substr(8, 2) == "AI" && (b[10] == 1 || b[10] == 2))
    return PackageKind::AppImage;
  return PackageKind::Unknown;
}

PackageKind package_kind(int fd) {
  char head[64]; // more than any signature package_kind(bytes) looks at
  ssize_t n;
  do
    n = pread(fd, head, sizeof head, 0);
  while (n < 0 && errno == EINTR);
  return n <= 0 ? PackageKind::Unknown
                : package_kind(std::string_view(head, static_cast<std::size_t>(n)));
}

Result<void> ensure_private_folder(const std::string& path) {
  if (path.empty() || path.front() != '/') return error(kNoTempDir);
  if (!xdg::make_dirs(path, 0700)) return error(kNoTempDir);
  struct stat st {};
  // Checked even after make_dirs succeeded, as the folder may have existed before. lstat refuses a
  // symbolic link in its place, and the mask refuses write access for group or others: 0755
  // passes, 0775 does not.
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 022) != 0)
    return error(kNoTempDir);
  return {};
}

Result<std::unique_ptr<PackageFile>> PackageFile::create(const std::string& folder) {
  if (auto ok = ensure_private_folder(folder); !ok) return error(ok.error());
  std::string path = folder + "/package-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return error(kNoTempDir);
  return std::unique_ptr<PackageFile>(new PackageFile(fd, std::move(path)));
}

PackageFile::~PackageFile() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

Result<void> PackageFile::append(const char* data, std::size_t size) {
  if (!write_all(fd_, data, size)) return error("the update package could not be written");
  // Counts complete appends only; a failed one may still have left part of its bytes in the file.
  size_ += size;
  return {};
}

std::vector<std::string> default_deb_command(bool root) {
  if (root) return {"/usr/bin/dpkg", "-i"};
  return {"/usr/bin/pkexec", "/usr/bin/dpkg", "-i"};
}

Result<void> install_deb(const std::vector<std::string>& command, const std::string& temp_root,
                         int package_fd) {
  if (command.empty()) return error(kDebFailed);
  TempDir dir(temp_root + "/update-XXXXXX");
  if (!dir.ok()) return error(kNoTempDir);
  const std::string path = dir.file("package.deb");
  if (!copy_synced(path, package_fd, 0600)) return error(kDebFailed);

  std::vector<std::string> argv = command;
  argv.push_back(path);
  auto pid = spawn_process(argv);
  if (!pid) return error(kDebFailed);
  // Waiting here also keeps dir alive, so the package file exists for as long as the command runs.
  const int status = wait_process(pid.value());
  if (status == 0) return {};
  const std::string& prog = command.front();
  const bool via_pkexec = prog.size() >= 6 && prog.compare(prog.size() - 6, 6, "pkexec") == 0;
  // pkexec uses 126 for a dismissed dialog and 127 when authorization was not obtained. From
  // another command these codes are ordinary failures.
  if (via_pkexec && (status == 126 || status == 127)) return error(kAuthFailed);
  return error(kDebFailed);
}

Result<void> replace_appimage(const std::string& target, int package_fd) {
  char real[PATH_MAX];
  // Links are resolved first, so the rename below replaces the real file and not a link that
  // points to it.
  if (!realpath(target.c_str(), real)) return error(kInstallFailed);
  const std::string path = real;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return error(kInstallFailed);

  // Beside the target, so that the rename stays on one file system and is atomic.
  TempDir dir(parent_of(path) + "/.update-XXXXXX");
  if (!dir.ok()) return error(kNoTempDir);
  const std::string staged = dir.file(path.substr(path.rfind('/') + 1));
  // Keeps the old permission bits and adds execution for the owner: 0644 becomes 0744. The copy is
  // synced before the rename, so the target name does not come to stand for unwritten data after a
  // crash.
  if (!copy_synced(staged, package_fd, (st.st_mode & 0777) | S_IXUSR)) return error(kInstallFailed);
  if (rename(staged.c_str(), path.c_str()) != 0)
    return error(errno == EXDEV ? kOtherMount : kInstallFailed);

  Fd folder(::open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) fsync(folder.get()); // the rename itself survives a crash
  return {};
}

} // namespace framework::core

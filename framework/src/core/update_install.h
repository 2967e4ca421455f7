#pragma once
// Installing a verified update package on Linux: a .deb through dpkg, or an AppImage that
// replaces the file this copy runs from.
#include "framework/result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace framework::core {

enum class PackageKind { Deb, AppImage, Unknown };

// By the bytes' own signature: the ar archive of a .deb, or an ELF file marked as AppImage.
PackageKind package_kind(std::string_view bytes);
// The same for the file open at fd, read from its start.
PackageKind package_kind(int fd);

// The folder for downloads, created 0700 when missing; used only when it is a real folder
// (not a link) owned by this user and not writable by group or others.
Result<void> ensure_private_folder(const std::string& path);

// A downloaded package: a fresh file (0600, close-on-exec) in a private folder, appended to
// as the body arrives, then read back through the same descriptor for verification and
// installation. The file is removed when this goes.
class PackageFile {
public:
  static Result<std::unique_ptr<PackageFile>> create(const std::string& folder);
  ~PackageFile();
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  Result<void> append(const char* data, std::size_t size);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }

private:
  PackageFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
  std::uint64_t size_ = 0;
};

inline constexpr const char* kBadFormat = "invalid updater binary format";
inline constexpr const char* kDebFailed = "Failed to install .deb package";
inline constexpr const char* kAuthFailed = "Authentication failed or was cancelled";
inline constexpr const char* kInstallFailed = "Failed to install package";
inline constexpr const char* kOtherMount =
    "temp directory is not on the same mount point as the AppImage";
inline constexpr const char* kNoTempDir = "failed to create temporary directory";
// A package whose signed trusted comment does not name the version on offer (an older
// release served under a newer number), or an offer not above the running version.
inline constexpr const char* kVersionNotSigned =
    "Подпись пакета не подтверждает предложенную версию";

// dpkg -i as root; through pkexec otherwise. The package path goes after it.
std::vector<std::string> default_deb_command(bool root);

// Copies the package (the file open at package_fd, from its start) into a fresh private
// folder under temp_root and runs command + path (one argv, no shell). pkexec's exit codes
// for a refused or cancelled authentication (126, 127) become kAuthFailed.
Result<void> install_deb(const std::vector<std::string>& command, const std::string& temp_root,
                         int package_fd);

// Copies the package into a fresh folder beside target, syncs it, and renames it over
// target, keeping target's permissions.
Result<void> replace_appimage(const std::string& target, int package_fd);

} // namespace framework::core

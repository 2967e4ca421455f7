#pragma once
// Installing a verified update package on Linux: a .deb through dpkg, or an AppImage that
// replaces the file this copy runs from.
#include "framework/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace framework::core {

enum class PackageKind { Deb, AppImage, Unknown };

// By the bytes' own signature: the ar archive of a .deb, or an ELF file marked as AppImage.
PackageKind package_kind(std::string_view bytes);

inline constexpr const char* kBadFormat = "invalid updater binary format";
inline constexpr const char* kDebFailed = "Failed to install .deb package";
inline constexpr const char* kAuthFailed = "Authentication failed or was cancelled";
inline constexpr const char* kInstallFailed = "Failed to install package";
inline constexpr const char* kOtherMount =
    "temp directory is not on the same mount point as the AppImage";
inline constexpr const char* kNoTempDir = "failed to create temporary directory";

// dpkg -i as root; through pkexec otherwise. The package path goes after it.
std::vector<std::string> default_deb_command(bool root);

// Writes the package into a fresh private folder under temp_root and runs command + path
// (one argv, no shell). pkexec's exit codes for a refused or cancelled authentication
// (126, 127) become kAuthFailed.
Result<void> install_deb(const std::vector<std::string>& command, const std::string& temp_root,
                         std::string_view bytes);

// Writes the package into a fresh folder beside target, syncs it, and renames it over
// target, keeping target's permissions.
Result<void> replace_appimage(const std::string& target, std::string_view bytes);

} // namespace framework::core

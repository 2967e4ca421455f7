#pragma once
// The application manifest: identity, the main window, plugin settings, permissions,
// the embedded assets and the default icon. Every value is a constant of the build.
#include "framework/config.h"

namespace manifest {

inline constexpr const char* kProductName = "Tovrin Vyre";
inline constexpr const char* kVersion = "1.0.3";
inline constexpr const char* kIdentifier = "com.tovrin.vyre";
inline constexpr const char* kScheme = "tovrin";

// The whole record; `assets` is wrapped unchanged.
framework::AppConfig build_manifest(const framework::AssetTable* assets);

// The resolved permission table of the built-in commands, by window.
framework::PermissionTable permission_table();

// 32 x 32 RGBA, the product mark.
framework::Icon default_icon();

} // namespace manifest

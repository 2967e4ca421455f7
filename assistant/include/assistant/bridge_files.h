#pragma once
// The application-data folder and the three bridge files in it: the script the host writes
// out and runs, the token file shared by host instances, and the log the bridge appends to.
//
// The folder is used only when it is a real directory (not a link) owned by the current user
// and not writable by group or others; files in it are opened relative to it without
// following links.
#include "assistant/result.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace assistant {

inline constexpr std::string_view kAppDataFolderName = "TovrinVyre";
inline constexpr std::string_view kBridgeScriptName = "tovrin_bridge.py";
inline constexpr std::string_view kBridgeTokenName = "tovrin_bridge.token";
inline constexpr std::string_view kBridgeLogName = "tovrin_bridge.log";
// Environment variable that hands the token to the bridge, and the header that carries it.
inline constexpr std::string_view kBridgeTokenEnv = "TOVRIN_BRIDGE_TOKEN";
inline constexpr std::string_view kBridgeTokenHeader = "X-Tovrin-Token";
inline constexpr std::size_t kMinBridgeTokenBytes = 16;

// LOCALAPPDATA, else XDG_DATA_HOME, else TMPDIR, else "/tmp" (a set but empty variable
// counts), joined with "TovrinVyre". Re-reads the environment on every call and creates the
// folder and missing parents with mode 0700; creation errors are left to the later file use.
std::filesystem::path app_data_dir();

// app_data_dir() joined with the file's name.
std::filesystem::path bridge_script_path();
std::filesystem::path bridge_token_path();
std::filesystem::path bridge_log_path();

// Checks that app_data_dir() is safe to use (see above); the error says why not.
Result<void> check_app_data_dir();

// The bridge script as embedded at build time.
std::string_view embedded_bridge_script();

// Makes tovrin_bridge.py equal to the embedded script; an equal file is left untouched, any
// other is replaced through a temporary file. Error: "не удалось записать PATH: REASON".
Result<void> write_bridge_script();

// The stored token when the file holds at least 16 bytes after trimming (a stored file that
// others may read is rewritten 0600 with the same content); otherwise a new one, stored with
// mode 0600 (a failed store is ignored, the new token is still returned).
std::string load_or_create_bridge_token();

// A new token: two SipHash-1-3 halves under random keys, 32 lower-case hex digits.
std::string make_bridge_token();

// Reads at most max_bytes of a file directly inside the checked data folder, without
// following links; fails when the folder is unsafe, the file is not a regular file or is
// larger than max_bytes. For the log tail.
Result<std::string> read_app_data_file(std::string_view name, std::size_t max_bytes);

// The last max_bytes of such a file (all of it when it is shorter), with the same checks.
Result<std::string> read_app_data_file_tail(std::string_view name, std::size_t max_bytes);

} // namespace assistant

#pragma once
// Desktop files of the freedesktop.org specifications: where they live, how their values
// are written, and how a file is replaced without following links. GTK-free.
#include "framework/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::xdg {

// $XDG_CONFIG_HOME, else $HOME/.config; $XDG_DATA_HOME, else $HOME/.local/share.
std::string config_home();
std::string data_home();

// The running program's own file (/proc/self/exe).
Result<std::string> program_path();

// One argument of an Exec key: quoted when it holds a reserved character, with the
// quoting escapes of the desktop-entry specification; "%" doubled.
std::string quote_exec_arg(std::string_view arg);
// The arguments joined into an Exec value (before string-value escaping).
std::string exec_line(const std::vector<std::string>& argv);
// A string value of a key file: backslash, newline, tab and carriage return escaped.
std::string escape_value(std::string_view value);

// A URL scheme that is safe to name in a MIME type: a letter, then letters, digits, "+",
// "-" and ".".
bool valid_scheme(std::string_view scheme);

// mimeapps.list with `key=value` set in the group `group`: an existing key of that group
// is replaced (later copies of it dropped), otherwise the key is added at the end of the
// group, and the group is added at the end when missing. Every other line stays as it was.
std::string set_key_in_group(std::string_view file, std::string_view group, std::string_view key,
                             std::string_view value);

// The hidden desktop entry that makes the desktop start a program for links of some URL
// schemes, with the link as its only argument.
struct SchemeHandler {
  std::string identifier; // the entry is "<identifier>-handler.desktop"
  std::string name;
  std::string program; // absolute path
  std::vector<std::string> schemes;
};
std::string handler_file_name(const std::string& identifier);
std::string handler_entry(const SchemeHandler& h);
// Writes the entry under data_home()/applications and makes it the default handler of
// each scheme in config_home()/mimeapps.list, in order. Stops at the first scheme that
// cannot be registered (the ones before it stay registered).
Result<void> register_scheme_handler(const SchemeHandler& h);

// Text for the notification server's markup: "&", "<" and ">" as entities.
std::string escape_markup(std::string_view text);

// Reads a regular file without following a link in its last component; nullopt when it
// does not exist.
Result<std::optional<std::string>> read_file(const std::string& path);
// Writes the file through a temporary file in the same folder and a rename, so readers
// see the old or the new contents and a link in its place is replaced, never followed.
// Missing folders are created (0700).
Result<void> write_file_atomic(const std::string& path, std::string_view contents,
                               unsigned mode = 0644);
// Removes the file (or a link in its place); a missing file is not an error.
Result<void> remove_file(const std::string& path);
// True when a regular file (not a link) is at path.
bool regular_file_exists(const std::string& path);
// mkdir -p with mode for the folders it creates.
Result<void> make_dirs(const std::string& path, unsigned mode = 0700);

} // namespace framework::xdg

/*
 * Resolves the user's configuration and data folders, composes desktop-entry text, and registers a
 * program as the handler of URL schemes. register_scheme_handler ties the parts together: it
 * writes the desktop entry, then reads mimeapps.list, passes the text through set_key_in_group
 * once for each scheme, and replaces the file. The text helpers do no I/O, and the line helpers
 * return views into the caller's buffer, which has to outlive them. The file helpers turn errno
 * into a message inside a Result, and no state is kept between calls.
 */
#include "xdg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace framework::xdg {

namespace {

std::string home_dir() {
  // An empty HOME counts as unset.
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  return "/";
}

std::string from_env(const char* var, const char* fallback) {
  // The specification ignores a relative value.
  if (const char* v = std::getenv(var); v && *v == '/') return v;
  // With HOME unset this gives "//.config", which names the same place as "/.config".
  return home_dir() + "/" + fallback;
}

std::string errno_text(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

// A carriage return is cut only at the end, so lines of a CRLF file compare equal to plain ones.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool is_group_header(std::string_view line) {
  line = trim(line);
  // The size test comes first because front() and back() need a non-empty view.
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Call only when is_group_header() holds: on a shorter line size() - 2 would wrap around.
// "[Added]" gives "Added".
std::string_view group_name(std::string_view line) {
  line = trim(line);
  return line.substr(1, line.size() - 2);
}

// Blank lines, comments and lines without "=" give nullopt, which compares unequal to every key.
// "a = b" gives "a".
std::optional<std::string_view> key_of(std::string_view line) {
  std::string_view t = trim(line);
  if (t.empty() || t.front() == '#') return std::nullopt;
  auto eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(t.substr(0, eq));
}

// A final newline adds no empty line: "a\nb\n" gives two lines, while "a\n\n" gives "a" and "".
std::vector<std::string_view> split_lines(std::string_view file) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < file.size()) {
    auto nl = file.find('\n', start);
    if (nl == std::string_view::npos) nl = file.size();
    lines.push_back(file.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

} // namespace

std::string config_home() {
  return from_env("XDG_CONFIG_HOME", ".config");
}
std::string data_home() {
  return from_env("XDG_DATA_HOME", ".local/share");
}

Result<std::string> program_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return error(errno_text("cannot read /proc/self/exe", errno));
  // readlink writes no terminating zero, so the length has to come from its result.
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string quote_exec_arg(std::string_view arg) {
  static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument has to be quoted too, or it would vanish from the command line.
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%"; // a field code otherwise
      continue;
    }
    // The backslash goes only before the four characters that stay special inside double quotes:
    // a$b becomes "a\$b" with its quotes.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string exec_line(const std::vector<std::string>& argv) {
  std::string out;
  for (const auto& a : argv) {
    // An empty first argument still leaves two quote characters in out, so the separator test
    // holds for it as well.
    if (!out.empty()) out += ' ';
    out += quote_exec_arg(a);
  }
  return out;
}

std::string escape_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += c;
    }
  }
  return out;
}

// The ranges are spelled out so that the locale plays no part. They also keep ";", "=" and line
// breaks out of the MimeType list and the mimeapps.list keys.
bool valid_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string set_key_in_group(std::string_view file, std::string_view group, std::string_view key,
                             std::string_view value) {
  const auto lines = split_lines(file);
  const std::string entry = std::string(key) + "=" + std::string(value);

  // A first pass looks for the key, because a group name may occur twice in the file. Without it,
  // the end of the first such group would gain an entry although the second one already holds the
  // key.
  bool key_present = false;
  {
    bool in_group = false;
    for (auto line : lines) {
      if (is_group_header(line))
        in_group = group_name(line) == group;
      else if (in_group && key_of(line) == key)
        key_present = true;
    }
  }

  std::vector<std::string> out;
  bool in_group = false, written = false, group_seen = false;
  auto close_group = [&] {
    if (!in_group || written || key_present) return;
    // After the group's last line that is not blank.
    auto pos = out.end();
    // Steps back over blank lines so the entry joins its group: with "a=1", "" and then "[Other]",
    // it lands between "a=1" and the blank line. The group's own header is not blank, so the
    // search stops there at the latest.
    while (pos != out.begin() && trim(*(pos - 1)).empty())
      --pos;
    out.insert(pos, entry);
    written = true;
  };
  for (auto line : lines) {
    if (is_group_header(line)) {
      close_group();
      in_group = group_name(line) == group;
      group_seen = group_seen || in_group;
      out.emplace_back(line);
      continue;
    }
    if (in_group && key_of(line) == key) {
      if (!written) out.push_back(entry);
      written = true; // later copies of the key are dropped
      continue;
    }
    out.emplace_back(line);
  }
  // The group may be the last one in the file, with no following header to close it.
  close_group();
  if (!group_seen) {
    if (!out.empty() && !trim(out.back()).empty()) out.emplace_back();
    out.push_back("[" + std::string(group) + "]");
    out.push_back(entry);
  }
  // Each line gets a newline, so a file whose last line had none gains one.
  std::string text;
  for (const auto& l : out)
    text += l + "\n";
  return text;
}

std::string handler_file_name(const std::string& identifier) {
  return identifier + "-handler.desktop";
}

// The order of escaping matters: quote_exec_arg works first and escape_value doubles its
// backslashes, so /opt/a$b ends up as "/opt/a\\$b" in the file. The %u is added after quoting, or
// its percent sign would be doubled.
std::string handler_entry(const SchemeHandler& h) {
  std::string mime;
  for (const auto& s : h.schemes)
    mime += "x-scheme-handler/" + s + ";";
  // %u: the desktop puts the opened link there, as the program's first argument.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         escape_value(h.name) +
         "\n"
         "Exec=" +
         escape_value(quote_exec_arg(h.program) + " %u") +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         mime + "\n";
}

Result<void> register_scheme_handler(const SchemeHandler& h) {
  if (h.identifier.empty() || h.identifier[0] == '.' || h.identifier.find('/') != std::string::npos)
    return error("the application identifier cannot name a file: " + h.identifier);
  // The schemes up to the first one that cannot stand in a MIME type.
  SchemeHandler ok = h;
  ok.schemes.clear();
  std::optional<std::string> refused;
  for (const auto& s : h.schemes) {
    if (!valid_scheme(s)) {
      refused = "cannot register the URL scheme \"" + s + "\": not a valid scheme name";
      break;
    }
    ok.schemes.push_back(s);
  }
  if (ok.schemes.empty()) return error(refused.value_or("no URL scheme to register"));

  const std::string file = handler_file_name(h.identifier);
  // The entry is written before the list, so the list does not come to name an entry whose writing
  // failed.
  if (auto r = write_file_atomic(data_home() + "/applications/" + file, handler_entry(ok)); !r)
    return r;

  const std::string list = config_home() + "/mimeapps.list";
  auto old = read_file(list);
  if (!old) return error(old.error());
  std::string text = old.value().value_or("");
  // Each round edits the text of the round before, so one write covers all the schemes.
  for (const auto& s : ok.schemes)
    text = set_key_in_group(text, "Default Applications", "x-scheme-handler/" + s, file);
  if (auto r = write_file_atomic(list, text); !r) return r;
  // An error here does not mean that nothing happened: the schemes before the refused one are
  // registered.
  if (refused) return error(*refused);
  return {};
}

std::string escape_markup(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

Result<std::optional<std::string>> read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    if (errno == ELOOP) return error(path + " is a symbolic link; it is left as it is");
    return error(errno_text("cannot open " + path, errno));
  }
  struct stat st;
  // The check is made on the open descriptor, so it concerns the very file that is read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return error(path + " is not a regular file");
  }
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close() may change errno, so it is saved first.
      int e = errno;
      close(fd);
      return error(errno_text("cannot read " + path, e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return std::optional<std::string>(std::move(out));
}

// Creates each prefix in turn: "/a/b" gives "", "/a" and "/a/b", and the empty one is skipped. The
// mode applies to new folders only, and the umask narrows it.
Result<void> make_dirs(const std::string& path, unsigned mode) {
  if (path.empty()) return error("empty folder name");
  std::string cur;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    auto slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    cur = path.substr(0, slash);
    pos = slash + 1;
    if (cur.empty()) continue;
    if (mkdir(cur.c_str(), mode) != 0 && errno != EEXIST)
      return error(errno_text("cannot create " + cur, errno));
  }
  // EEXIST above is also what mkdir reports for a plain file in the way, so the final path is
  // checked here. stat() follows links, so a link to a folder is accepted.
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return error(path + " is not a folder");
  return {};
}

Result<void> write_file_atomic(const std::string& path, std::string_view contents, unsigned mode) {
  const std::string dir = parent_of(path);
  if (auto r = make_dirs(dir); !r) return r;
  // The temporary file sits beside the target because rename() cannot cross file systems.
  std::string tmpl = path + ".XXXXXX";
  int fd = mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return error(errno_text("cannot create a file in " + dir, errno));
  auto fail = [&](const std::string& what) {
    int e = errno;
    close(fd);
    unlink(tmpl.c_str());
    return error(errno_text(what, e));
  };
  // mkostemp creates the file as 0600; fchmod sets the wanted mode exactly, whatever the umask.
  if (fchmod(fd, mode) != 0) return fail("cannot set the mode of " + tmpl);
  std::size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot write " + tmpl);
    done += static_cast<std::size_t>(n);
  }
  // Synced before the rename, so that after a crash the name does not point at contents that were
  // never stored.
  if (fsync(fd) != 0) return fail("cannot write " + tmpl);
  // fail() is not used here, as it would close the descriptor a second time.
  if (close(fd) != 0) {
    int e = errno;
    unlink(tmpl.c_str());
    return error(errno_text("cannot write " + tmpl, e));
  }
  // rename() replaces a link at the target itself; it never writes through it.
  if (rename(tmpl.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmpl.c_str());
    return error(errno_text("cannot replace " + path, e));
  }
  return {};
}

Result<void> remove_file(const std::string& path) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    return error(errno_text("cannot remove " + path, errno));
  return {};
}

bool regular_file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace framework::xdg

// Desktop files: Exec quoting, key-file values, mimeapps.list rewriting, atomic writes.
#include "core/xdg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace framework;

namespace {

// Follows symbolic links, and gives an empty string for a file that cannot be opened, so a missing
// file looks the same as an empty one.
std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary home with XDG_CONFIG_HOME and XDG_DATA_HOME inside it.
struct TempHome {
  fs::path dir;
  // The code under test finds its folders through these variables, so a TempHome has to exist
  // before the first xdg call that reads or writes there. The variables belong to the whole
  // process. Neither "config" nor "data" is created here; a test that puts a file there makes the
  // folder first.
  TempHome() {
    char tmpl[] = "/tmp/fw-xdg-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why the template is a writable array.
    dir = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  }
  ~TempHome() {
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    // Removes links themselves and not what they point to.
    fs::remove_all(dir);
  }
};

} // namespace

TEST(ExecQuoting, QuotesReservedCharactersAndDoublesPercent) {
  struct Case {
    std::string arg, quoted;
  };
  // Blanks and reserved characters bring on the double quotes; inside them only the quote, dollar,
  // backtick and backslash get a backslash, so the semicolon stays bare. A percent sign starts a
  // field code in Exec, so it is doubled whether or not the argument is quoted: "100%" gives
  // "100%%" without quotes. An empty argument becomes a quoted empty string, or it would vanish
  // from the line.
  const std::vector<Case> cases = {
      {"/usr/bin/tovrin-vyre", "/usr/bin/tovrin-vyre"},
      {"--autostart", "--autostart"},
      {"/opt/My App/bin/app", "\"/opt/My App/bin/app\""},
      {"/tmp/a\"b", "\"/tmp/a\\\"b\""},
      {"/tmp/$HOME", "\"/tmp/\\$HOME\""},
      {"/tmp/a`b`", "\"/tmp/a\\`b\\`\""},
      {"/tmp/back\\slash", "\"/tmp/back\\\\slash\""},
      {"/tmp/semi;colon", "\"/tmp/semi;colon\""},
      {"/tmp/100%", "/tmp/100%%"},
      {"/tmp/5% off", "\"/tmp/5%% off\""},
      {"", "\"\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(xdg::quote_exec_arg(c.arg), c.quoted) << c.arg;
  // Each argument is quoted by itself and then joined with one space, so the blank in the path
  // does not split it.
  EXPECT_EQ(xdg::exec_line({"/opt/My App/app", "--autostart"}), "\"/opt/My App/app\" --autostart");
}

// Two layers of escaping apply in a fixed order: quoting turns the one backslash into two, then
// the key-file layer doubles each of those.
TEST(KeyFileValues, EscapeBackslashAndControlCharacters) {
  // A backslash inside a quoted Exec argument ends up as four in the file.
  EXPECT_EQ(xdg::escape_value(xdg::quote_exec_arg("/a\\b c")), "\"/a\\\\\\\\b c\"");
  EXPECT_EQ(xdg::escape_value("a\nb\tc\rd"), "a\\nb\\tc\\rd");
}

TEST(Schemes, OnlySchemeCharactersPass) {
  for (const char* ok : {"tovrinvyre", "web+app", "a.b-c", "x1"})
    EXPECT_TRUE(xdg::valid_scheme(ok)) << ok;
  // A name has to begin with a letter, which rules out "1abc" and "-x". A newline would start a
  // new key in the desktop file, and a semicolon would add another item to its MimeType list.
  for (const char* bad : {"", "1abc", "a b", "a\nMimeType=text/html", "a/b", "a;b", "-x"})
    EXPECT_FALSE(xdg::valid_scheme(bad)) << bad;
}

TEST(MimeappsList, SetsTheDefaultAndKeepsEveryOtherLine) {
  const std::string key = "x-scheme-handler/tv";
  struct Case {
    const char* name;
    std::string before, after;
  };
  // A new key goes after the last entry of its group, before the blank line that separates the
  // next group; a missing group is appended at the end after a blank line. An existing key keeps
  // its place, and later copies in the group are dropped. The whole name before the equals sign
  // has to match, so "tvx" and the commented line are left alone.
  const std::vector<Case> cases = {
      {"empty file", "", "[Default Applications]\nx-scheme-handler/tv=app.desktop\n"},
      {"no such group", "[Added Associations]\ntext/plain=ed.desktop;\n",
       "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default "
       "Applications]\nx-scheme-handler/tv=app.desktop\n"},
      {"group without the key, other groups after",
       "# mine\n[Default Applications]\ntext/html=web.desktop\n\n[Removed "
       "Associations]\nimage/png=x.desktop\n",
       "# mine\n[Default Applications]\ntext/html=web.desktop\nx-scheme-handler/tv=app.desktop\n\n"
       "[Removed Associations]\nimage/png=x.desktop\n"},
      {"key present: replaced in place",
       "[Default Applications]\na/b=1.desktop\nx-scheme-handler/tv=old.desktop\nc/d=2.desktop\n",
       "[Default Applications]\na/b=1.desktop\nx-scheme-handler/tv=app.desktop\nc/d=2.desktop\n"},
      {"key with blanks around =, and a later copy",
       "[Default Applications]\nx-scheme-handler/tv = "
       "old.desktop\nx-scheme-handler/tv=older.desktop\n",
       "[Default Applications]\nx-scheme-handler/tv=app.desktop\n"},
      {"the same key in another group is not ours",
       "[Added Associations]\nx-scheme-handler/tv=other.desktop;\n",
       "[Added Associations]\nx-scheme-handler/tv=other.desktop;\n\n[Default Applications]\n"
       "x-scheme-handler/tv=app.desktop\n"},
      {"a similar key is left alone",
       "[Default Applications]\nx-scheme-handler/tvx=other.desktop\n",
       "[Default "
       "Applications]\nx-scheme-handler/tvx=other.desktop\nx-scheme-handler/tv=app.desktop\n"},
      {"commented key is not the key", "[Default Applications]\n#x-scheme-handler/tv=old.desktop\n",
       "[Default "
       "Applications]\n#x-scheme-handler/tv=old.desktop\nx-scheme-handler/tv=app.desktop\n"},
      {"last line without a newline", "[Default Applications]\na/b=1.desktop",
       "[Default Applications]\na/b=1.desktop\nx-scheme-handler/tv=app.desktop\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(xdg::set_key_in_group(c.before, "Default Applications", key, "app.desktop"), c.after)
        << c.name;
}

TEST(AtomicFiles, ReplaceALinkInsteadOfWritingThroughIt) {
  TempHome home;
  fs::path victim = home.dir / "victim";
  // The unnamed stream closes at the end of the statement, so the text is on disk before the link
  // is made.
  std::ofstream(victim) << "keep";
  fs::path target = home.dir / "sub" / "dir" / "file.desktop";
  fs::create_directories(target.parent_path());
  fs::create_symlink(victim, target);

  // The next three checks belong together: the old text in the victim, a target that is no longer
  // a link, and the new text in the target show that the link itself was replaced.
  ASSERT_TRUE(xdg::write_file_atomic(target, "new").ok());
  EXPECT_EQ(slurp(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(slurp(target), "new");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask drops the file type bits, leaving only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);

  // Reading never follows a link either.
  fs::path link = home.dir / "link";
  fs::create_symlink(victim, link);
  auto r = xdg::read_file(link);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("symbolic link"), std::string::npos);
  // A missing file is a success without a value, which lets a caller tell "nothing there yet" from
  // a refused read.
  auto missing = xdg::read_file(home.dir / "none");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value().has_value());
}

TEST(SchemeHandler, WritesTheHiddenEntryAndTheDefault) {
  TempHome home;
  // An output stream does not create folders, so "config" has to exist first. The data folder is
  // left out on purpose of the setup: registration has to create it.
  fs::create_directories(home.dir / "config");
  std::ofstream(home.dir / "config" / "mimeapps.list")
      << "[Default Applications]\ntext/html=web.desktop\n";

  auto r = xdg::register_scheme_handler(
      {"org.example.app", "Example", "/opt/Ex App/app", {"exa", "exb"}});
  ASSERT_TRUE(r.ok()) << r.error();
  // The path is quoted for its blank, while the %u that stands for the opened address stays
  // outside the quotes.
  EXPECT_EQ(
      slurp(home.dir / "data/applications/org.example.app-handler.desktop"),
      "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Example\nExec=\"/opt/Ex App/app\" %u\n"
      "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/exa;x-scheme-handler/exb;\n");
  // The existing default survives, and the schemes follow in the order they were given, each
  // pointing to the entry's file name.
  EXPECT_EQ(slurp(home.dir / "config/mimeapps.list"),
            "[Default Applications]\ntext/html=web.desktop\n"
            "x-scheme-handler/exa=org.example.app-handler.desktop\n"
            "x-scheme-handler/exb=org.example.app-handler.desktop\n");
}

TEST(SchemeHandler, StopsAtTheFirstSchemeThatCannotBeRegistered) {
  TempHome home;
  // The second name would smuggle its own Exec line into the entry if it were written out.
  auto r = xdg::register_scheme_handler(
      {"org.example.app", "Example", "/app", {"good", "bad\nExec=evil", "later"}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("not a valid scheme name"), std::string::npos);
  const std::string list = slurp(home.dir / "config/mimeapps.list");
  // Work done before the failure stays: "good" is registered in both files, and "later" is never
  // reached.
  EXPECT_EQ(list,
            "[Default Applications]\nx-scheme-handler/good=org.example.app-handler.desktop\n");
  const std::string entry = slurp(home.dir / "data/applications/org.example.app-handler.desktop");
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/good;\n"), std::string::npos);
  EXPECT_EQ(entry.find("later"), std::string::npos);
}

TEST(SchemeHandler, LeavesALinkedMimeappsListAsItIs) {
  TempHome home;
  fs::create_directories(home.dir / "config");
  fs::path real = home.dir / "dotfiles-mimeapps.list";
  std::ofstream(real) << "[Default Applications]\n";
  fs::create_symlink(real, home.dir / "config/mimeapps.list");
  auto r = xdg::register_scheme_handler({"org.example.app", "Example", "/app", {"exa"}});
  // A linked list is refused, neither replaced nor written through, so the link and the file
  // behind it both stay unchanged.
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(fs::is_symlink(home.dir / "config/mimeapps.list"));
  EXPECT_EQ(slurp(real), "[Default Applications]\n");
}

TEST(NotificationMarkup, EscapesTheThreeMarkupCharacters) {
  EXPECT_EQ(xdg::escape_markup("<b>Tom & \"Jerry\"</b>"), "&lt;b&gt;Tom &amp; \"Jerry\"&lt;/b&gt;");
  // Input counts as plain text, so the ampersand of something already escaped is escaped again.
  EXPECT_EQ(xdg::escape_markup("&amp;"), "&amp;amp;");
  EXPECT_EQ(xdg::escape_markup("Привет"), "Привет");
}

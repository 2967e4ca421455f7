/*
 * Checks the data folder of the bridge and the script, token and log kept in it. The tests set up
 * a HermeticHome, point the environment variables into it and let app_data_dir() choose and create
 * the folder. They then put files, links, directories or odd permissions in place and look at what
 * the calls return and what is left on disk. The environment and the umask belong to the whole
 * process, so the order matters: variables are set before the first call that reads them.
 */
#include "assistant/bridge_files.h"

#include "test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace assistant {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::read_file;
using test::write_file;

// Used with regex_match, so the whole string has to fit; a token with a line end would fail.
const std::regex kTokenForm("[0-9a-f]{32}");

struct DataDirCase {
  const char* name;
  // Values relative to the hermetic root; nullopt unsets the variable.
  std::optional<std::string> local_app_data, xdg_data_home, tmpdir;
  std::string expected; // "ROOT/..." or a plain path
};

void PrintTo(const DataDirCase& c, std::ostream* os) {
  *os << c.name;
}

class DataDirChoiceTest : public testing::TestWithParam<DataDirCase> {};
TEST_P(DataDirChoiceTest, FollowsTheSearchOrder) {
  const auto& c = GetParam();
  test::HermeticHome home;
  const std::string root = home.root().string();
  // Unset and empty pass through unchanged because they are separate cases; anything else is
  // placed under the root, so "local" becomes root + "/local".
  const auto value = [&](const std::optional<std::string>& v) -> std::optional<std::string> {
    if (!v || v->empty()) return v;
    return root + "/" + *v;
  };
  home.env().set("LOCALAPPDATA", value(c.local_app_data));
  home.env().set("XDG_DATA_HOME", value(c.xdg_data_home));
  home.env().set("TMPDIR", value(c.tmpdir));
  std::string expected = c.expected;
  // rfind with position 0 is a prefix test. Cutting 4 characters drops "ROOT" but keeps the slash:
  // "ROOT/tmp/TovrinVyre" becomes root + "/tmp/TovrinVyre".
  if (expected.rfind("ROOT/", 0) == 0) expected = root + expected.substr(4);

  // Must be read before app_data_dir() runs, since that call creates the folder and would hide
  // whether it was there already.
  const bool tmp_existed = fs::exists("/tmp/TovrinVyre");
  EXPECT_EQ(app_data_dir(), fs::path(expected));
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(bridge_script_path(), fs::path(expected) / "tovrin_bridge.py");
  EXPECT_EQ(bridge_token_path(), fs::path(expected) / "tovrin_bridge.token");
  EXPECT_EQ(bridge_log_path(), fs::path(expected) / "tovrin_bridge.log");
  // Leave the shared /tmp as it was.
  if (expected == "/tmp/TovrinVyre" && !tmp_existed) fs::remove("/tmp/TovrinVyre");
}
// The first four rows drop one source after another, so the next in line has to take over:
// LOCALAPPDATA, XDG_DATA_HOME, TMPDIR and finally /tmp.
INSTANTIATE_TEST_SUITE_P(
    BridgeFiles, DataDirChoiceTest,
    testing::Values(
        DataDirCase{"local_app_data_first", "local", "data", "tmp", "ROOT/local/TovrinVyre"},
        DataDirCase{"xdg_without_local_app_data", std::nullopt, "data", "tmp",
                    "ROOT/data/TovrinVyre"},
        DataDirCase{"tmpdir_last", std::nullopt, std::nullopt, "tmp", "ROOT/tmp/TovrinVyre"},
        DataDirCase{"slash_tmp_when_nothing_set", std::nullopt, std::nullopt, std::nullopt,
                    "/tmp/TovrinVyre"},
        // A set but empty variable counts: the folder is relative to the working folder.
        DataDirCase{"empty_local_app_data", "", "data", "tmp", "TovrinVyre"},
        DataDirCase{"empty_xdg", std::nullopt, "", "tmp", "TovrinVyre"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BridgeFiles, DataFolderAndParentsAreCreatedPrivate) {
  test::HermeticHome home;
  // Several levels do not exist yet, so the mode of a created parent can be checked as well as
  // that of the last folder.
  const fs::path base = home.root() / "local" / "deep" / "er";
  home.env().set("LOCALAPPDATA", base.string());
  ::umask(0);
  const fs::path dir = app_data_dir();
  EXPECT_EQ(dir, base / "TovrinVyre");
  // With the umask cleared, 0700 can come only from the mode the code asked for, not from a strict
  // setting of the test's process.
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(base), 0700u);
  EXPECT_TRUE(check_app_data_dir().ok());
}

TEST(BridgeFiles, EmbeddedScriptIsTheBridgeSource) {
  const std::string source = read_file(TV_BRIDGE_SCRIPT_SOURCE);
  // Two empty strings would compare equal, so the check below needs a source with content.
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(embedded_bridge_script(), source);
}

// The home is a member and therefore exists before SetUp() asks for the data folder. SetUp() also
// creates that folder, so a test can put something in the script's place before the first write.
class ScriptFileTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = app_data_dir();
    path_ = dir_ / "tovrin_bridge.py";
  }
  // Sets a fixed time far in the past. A later rewrite then shows in the seconds of the timestamp,
  // even if it happens at once.
  static void age(const fs::path& p) {
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  // lstat describes a link itself rather than its target. The word struct is needed in the type
  // because the function stat hides the type of the same name.
  static struct stat stat_of(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st;
  }
  test::HermeticHome home_;
  fs::path dir_, path_;
};

TEST_F(ScriptFileTest, WritesAMissingScript) {
  ::umask(0);
  ASSERT_TRUE(write_bridge_script().ok());
  EXPECT_EQ(read_file(path_), embedded_bridge_script());
  EXPECT_EQ(mode_of(path_), 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ScriptFileTest, LeavesAnEqualScriptUntouched) {
  ASSERT_TRUE(write_bridge_script().ok());
  age(path_);
  const struct stat before = stat_of(path_);
  ASSERT_TRUE(write_bridge_script().ok());
  const struct stat after = stat_of(path_);
  // Both values are needed: replacing the file by a new one would change the inode, while writing
  // into it would change the time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(ScriptFileTest, RewritesEveryOtherContent) {
  const std::string script(embedded_bridge_script());
  std::string one_byte_changed = script;
  // Flipping one bit in the middle keeps the length, so comparing sizes alone would miss the
  // difference.
  one_byte_changed[one_byte_changed.size() / 2] ^= 0x01;
  const struct {
    const char* name;
    std::string content;
  } cases[] = {{"one byte different", one_byte_changed},
               {"one byte longer", script + "\n"},
               {"one byte shorter", script.substr(0, script.size() - 1)},
               {"empty", ""},
               {"not UTF-8", "\xff\xfe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path_, c.content);
    age(path_);
    ASSERT_TRUE(write_bridge_script().ok());
    EXPECT_EQ(read_file(path_), script);
    // The time set by age() must be gone, which shows that the file was written and not merely
    // found equal.
    EXPECT_NE(stat_of(path_).st_mtim.tv_sec, 1000000000);
  }
}

TEST_F(ScriptFileTest, ReplacesALinkInsteadOfWritingThroughIt) {
  const fs::path outside = home_.root() / "outside.txt";
  // The text outside must survive: a write that followed the link would overwrite it.
  write_file(outside, "keep me");
  fs::create_symlink(outside, path_);
  ASSERT_TRUE(write_bridge_script().ok());
  EXPECT_FALSE(fs::is_symlink(path_));
  EXPECT_EQ(read_file(path_), embedded_bridge_script());
  EXPECT_EQ(read_file(outside), "keep me");
}

TEST_F(ScriptFileTest, ReportsAWriteFailureWithThePath) {
  fs::create_directory(path_); // a directory in the script's place cannot be replaced
  const auto result = write_bridge_script();
  ASSERT_FALSE(result.ok());
  // Only the start of the message is fixed; the reason after the path is left open.
  EXPECT_EQ(result.error().rfind("не удалось записать " + path_.string() + ": ", 0), 0u)
      << result.error();
}

struct UnsafeCase {
  const char* name;
  std::string reason; // part of the error text
};

void PrintTo(const UnsafeCase& c, std::ostream* os) {
  *os << c.name;
}

// A data folder that others could write to, or that is not ours, is never used.
class UnsafeDataDirTest : public testing::TestWithParam<UnsafeCase> {
protected:
  // Builds the folder that the case name asks for. It is a separate function, so a skip or a
  // failed assertion inside it returns from here alone and the test body goes on.
  void make_unsafe(const std::string& name) {
    dir_ = home_.root() / "local" / "TovrinVyre";
    elsewhere_ = home_.root() / "elsewhere";
    fs::create_directory(elsewhere_, ec_);
    ::chmod(elsewhere_.c_str(), 0700);
    if (name == "world_writable") {
      fs::create_directory(dir_);
      ::chmod(dir_.c_str(), 0777);
    } else if (name == "group_writable") {
      fs::create_directory(dir_);
      ::chmod(dir_.c_str(), 0770);
    } else if (name == "symbolic_link") {
      fs::create_directory_symlink(elsewhere_, dir_);
    } else if (name == "regular_file") {
      write_file(dir_, "");
    } else if (name == "foreign_owner") {
      // Giving a folder to another user needs root, so this case is skipped for an ordinary user.
      if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
      fs::create_directory(dir_);
      ::chmod(dir_.c_str(), 0700);
      ASSERT_EQ(::chown(dir_.c_str(), 4242, 4242), 0);
    }
  }
  test::HermeticHome home_;
  fs::path dir_, elsewhere_;
  std::error_code ec_;
};

TEST_P(UnsafeDataDirTest, RefusesTheFolder) {
  make_unsafe(GetParam().name);
  // Needed because the skip in make_unsafe() does not leave this test by itself.
  if (IsSkipped()) return;
  // The unsuitable folder is still the one chosen; there is no move to the next candidate. The
  // refusal comes from check_app_data_dir().
  ASSERT_EQ(app_data_dir(), dir_);
  const auto checked = check_app_data_dir();
  ASSERT_FALSE(checked.ok());
  EXPECT_NE(checked.error().find(GetParam().reason), std::string::npos) << checked.error();

  const auto written = write_bridge_script();
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(),
            "не удалось записать " + (dir_ / "tovrin_bridge.py").string() + ": " + checked.error());

  // Tokens still serve each call, but nothing is read from or stored in the folder.
  const fs::path target = fs::is_symlink(dir_) ? elsewhere_ : dir_;
  // At 24 bytes this is long enough to be reused in an accepted folder, so ignoring it must be due
  // to the folder.
  const std::string planted = "planted-token-0123456789";
  // False for the regular_file case, where there is no folder to put a token in or to count files
  // in.
  const bool has_dir = fs::is_directory(target);
  if (has_dir) write_file(target / "tovrin_bridge.token", planted);
  const std::string a = load_or_create_bridge_token();
  const std::string b = load_or_create_bridge_token();
  EXPECT_TRUE(std::regex_match(a, kTokenForm)) << a;
  // Two different tokens show that the first was not stored and picked up again.
  EXPECT_NE(a, b);
  if (has_dir) {
    // The planted file must be the only entry, so neither a new token nor a temporary file was
    // left.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
    EXPECT_EQ(read_file(target / "tovrin_bridge.token"), planted);
  }
  EXPECT_FALSE(read_app_data_file("tovrin_bridge.token", 4096).ok());
}
// The case name selects the setup in make_unsafe(), so a new row needs a branch there too.
INSTANTIATE_TEST_SUITE_P(
    BridgeFiles, UnsafeDataDirTest,
    testing::Values(UnsafeCase{"world_writable", "writable by group or others"},
                    UnsafeCase{"group_writable", "writable by group or others"},
                    UnsafeCase{"symbolic_link", "is a symbolic link"},
                    UnsafeCase{"regular_file", "is not a directory"},
                    UnsafeCase{"foreign_owner", "belongs to another user"}),
    [](const auto& info) { return std::string(info.param.name); });

// Read access for others is accepted; it is write access that makes a folder unusable.
TEST(BridgeFiles, AcceptsAnOwnFolderReadableByOthers) {
  test::HermeticHome home;
  const fs::path dir = home.root() / "local" / "TovrinVyre";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  EXPECT_TRUE(check_app_data_dir().ok());
  EXPECT_TRUE(write_bridge_script().ok());
}

// SetUp() creates the data folder, so tests can write a token file before the code under test
// looks for one.
class TokenFileTest : public testing::Test {
protected:
  void SetUp() override { path_ = app_data_dir() / "tovrin_bridge.token"; }
  test::HermeticHome home_;
  fs::path path_;
};

TEST_F(TokenFileTest, CreatesAPrivateTokenAndReusesIt) {
  ::umask(0);
  const std::string token = load_or_create_bridge_token();
  EXPECT_TRUE(std::regex_match(token, kTokenForm)) << token;
  EXPECT_EQ(read_file(path_), token); // no line end
  EXPECT_EQ(mode_of(path_), 0600u);
  // The second call must return the stored token, not make another.
  EXPECT_EQ(load_or_create_bridge_token(), token);
}

// A stored token needs at least 16 bytes after trimming. Bytes are counted, not letters: eight
// Cyrillic letters of two bytes each are just enough. Padding does not help, as 15 bytes with six
// blanks are 21 on disk but 15 after trimming. Bytes that are not UTF-8 rule a token out whatever
// its length.
TEST_F(TokenFileTest, StoredContent) {
  const struct {
    const char* name;
    std::string stored;
    std::optional<std::string> reused; // nullopt: replaced by a new token
  } cases[] = {
      {"exactly 16 bytes", "abcdefghijklmnop", "abcdefghijklmnop"},
      {"16 bytes after trimming", " \tabcdefghijklmnop \n", "abcdefghijklmnop"},
      {"line break at the end", "0123456789abcdef0123\r\n", "0123456789abcdef0123"},
      {"inner blank kept", "token with blanks inside", "token with blanks inside"},
      {"16 bytes of Cyrillic", "абвгдежз", "абвгдежз"},
      {"15 bytes", "abcdefghijklmno", std::nullopt},
      {"15 bytes padded", "   abcdefghijklmno   ", std::nullopt},
      {"empty", "", std::nullopt},
      {"not UTF-8", "abcdefghijklmnop\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path_, c.stored);
    ::chmod(path_.c_str(), 0644);
    const std::string token = load_or_create_bridge_token();
    if (c.reused) {
      EXPECT_EQ(token, *c.reused);
      EXPECT_EQ(read_file(path_), c.stored); // the content is left as it was
      EXPECT_EQ(mode_of(path_), 0600u);      // but no longer readable by others
    } else {
      EXPECT_TRUE(std::regex_match(token, kTokenForm)) << token;
      EXPECT_EQ(read_file(path_), token);
      EXPECT_EQ(mode_of(path_), 0600u); // forced on every write
    }
  }
}

TEST_F(TokenFileTest, StoredTokenOthersCanReadIsMadePrivate) {
  const std::string stored = "0123456789abcdef0123456789abcdef";
  const struct {
    const char* name;
    mode_t mode;
  } cases[] = {{"readable by all", 0644},    {"readable by the group", 0640},
               {"readable by others", 0604}, {"writable by all", 0666},
               {"set-group-id", 02600},      {"owner read only", 0400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path_, stored);
    ASSERT_EQ(::chmod(path_.c_str(), c.mode), 0);
    EXPECT_EQ(load_or_create_bridge_token(), stored);
    EXPECT_EQ(read_file(path_), stored);
    // Mode 0400 already keeps everyone else out and is left alone; the other five modes end as
    // 0600.
    EXPECT_EQ(mode_of(path_), c.mode == 0400 ? 0400u : 0600u);
  }
  // A private file is not written at all.
  write_file(path_, stored);
  ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path_.c_str(), &before), 0);
  EXPECT_EQ(load_or_create_bridge_token(), stored);
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  // A file replaced by a new one would have another inode.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(TokenFileTest, ReplacesUnusableFiles) {
  const fs::path outside = home_.root() / "outside-token";
  // The linked file holds a token of sufficient length that does not fit kTokenForm. Reading
  // through the link would return it and fail the form check below.
  write_file(outside, "outside-token-0123456789");
  fs::create_symlink(outside, path_);
  const std::string token = load_or_create_bridge_token();
  EXPECT_TRUE(std::regex_match(token, kTokenForm));
  EXPECT_FALSE(fs::is_symlink(path_));
  EXPECT_EQ(read_file(outside), "outside-token-0123456789");

  // The token just written has to go first, because mkfifo fails on a path that exists.
  fs::remove(path_);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0); // must not block the read
  EXPECT_TRUE(std::regex_match(load_or_create_bridge_token(), kTokenForm));
}

TEST_F(TokenFileTest, AnUnwritableFileStillGivesATokenEachCall) {
  // A directory can neither be read as a token nor be replaced by a file, so each call has to make
  // a fresh token.
  fs::create_directory(path_);
  const std::string a = load_or_create_bridge_token();
  const std::string b = load_or_create_bridge_token();
  EXPECT_TRUE(std::regex_match(a, kTokenForm));
  EXPECT_NE(a, b);
}

TEST(BridgeFiles, NewTokensDiffer) {
  const std::string a = make_bridge_token(), b = make_bridge_token();
  EXPECT_TRUE(std::regex_match(a, kTokenForm));
  EXPECT_NE(a, b);
  // Catches a generator that makes 16 digits and repeats them to fill the length.
  EXPECT_NE(a.substr(0, 16), a.substr(16));
}

TEST(BridgeFiles, ReadsDataFilesWithinALimit) {
  test::HermeticHome home;
  write_file(app_data_dir() / "tovrin_bridge.log", "line one\nline two\n");
  const auto log = read_app_data_file("tovrin_bridge.log", 1024);
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_EQ(log.value(), "line one\nline two\n");
  // The file has 18 bytes. With a limit of 5 the read must fail instead of returning a shortened
  // text.
  EXPECT_FALSE(read_app_data_file("tovrin_bridge.log", 5).ok());
  EXPECT_FALSE(read_app_data_file("missing.log", 1024).ok());
}

} // namespace
} // namespace assistant

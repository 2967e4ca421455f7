/*
 * Checks how a typed agent folder is cleaned, when two spellings mean the same folder and when a
 * folder counts as holding an agent. The first two are tables of strings run as parameterized
 * tests, with no file access of their own. The presence check builds real folders in a temporary
 * directory, because it depends on the kind of file found there.
 */
#include "assistant/agent_dir.h"

#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <sys/stat.h>

namespace assistant {
namespace {

struct NormalizeCase {
  const char* name;
  // nullopt stands for no setting at all, which is a different input from an empty string.
  std::optional<std::string> input;
  std::string expected;
};

// googletest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const NormalizeCase& c, std::ostream* os) {
  *os << c.name;
}

class NormalizeAgentDirTest : public testing::TestWithParam<NormalizeCase> {};
TEST_P(NormalizeAgentDirTest, Cleans) {
  const auto& c = GetParam();
  // The view points into the string held by the parameter, which outlives the call.
  const std::optional<std::string_view> arg =
      c.input ? std::optional<std::string_view>(*c.input) : std::nullopt;
  EXPECT_EQ(normalize_agent_dir(arg), c.expected);
}
// Cleaning takes off blanks, then quotes, then blanks again. In quotes_and_blanks that leaves a
// quoted blank, then a blank, then nothing, so the default folder is returned. The case name
// becomes part of the test name, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    AgentDir, NormalizeAgentDirTest,
    testing::Values(NormalizeCase{"missing", std::nullopt, "C:\\ostrel"},
                    NormalizeCase{"empty", "", "C:\\ostrel"},
                    NormalizeCase{"blanks", " \t \u00a0", "C:\\ostrel"},
                    NormalizeCase{"only_quotes", "\"\"\"", "C:\\ostrel"},
                    NormalizeCase{"quotes_and_blanks", "  \" \"  ", "C:\\ostrel"},
                    NormalizeCase{"pasted", "  \"/home/u/My Agent\"\n", "/home/u/My Agent"},
                    NormalizeCase{"many_quotes", "\"\"/opt/agent\"\"\"", "/opt/agent"},
                    NormalizeCase{"inner_quotes_and_blanks", "/a \"b\" c", "/a \"b\" c"},
                    // Quotes inside blanks inside quotes: one round of each, as typed.
                    NormalizeCase{"quote_blank_quote", "\" \"x\" \"", "\"x\""},
                    NormalizeCase{"case_and_separators_kept", "D:\\Tools/Ostrel\\",
                                  "D:\\Tools/Ostrel\\"}),
    [](const auto& info) { return std::string(info.param.name); });

struct KeyCase {
  const char* name;
  std::string a;
  std::string b;
  bool same;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class AgentDirKeyTest : public testing::TestWithParam<KeyCase> {};
TEST_P(AgentDirKeyTest, ComparesFolders) {
  const auto& c = GetParam();
  // Only the equality of the two keys is checked here; their exact text is pinned by the KeyForm
  // test.
  EXPECT_EQ(agent_dir_key(c.a) == agent_dir_key(c.b), c.same)
      << agent_dir_key(c.a) << " vs " << agent_dir_key(c.b);
}
// Letter case, the kind of separator, outer blanks and trailing separators must not matter. A
// doubled separator inside the path does, and a relative path is not resolved against any folder.
INSTANTIATE_TEST_SUITE_P(
    AgentDir, AgentDirKeyTest,
    testing::Values(KeyCase{"default_trailing_slash", "C:\\ostrel", "C:\\ostrel/", true},
                    KeyCase{"default_capitals_two_backslashes", "C:\\ostrel", "C:\\OSTREL\\\\",
                            true},
                    KeyCase{"trailing_slashes", "/home/u/agent", "/home/u/agent///", true},
                    KeyCase{"case_and_slash", "/home/u/Agent/", "/HOME/U/agent", true},
                    KeyCase{"separators", "/home/u/agent", "\\home\\u\\agent", true},
                    KeyCase{"blanks", "  /x/agent ", "/x/agent", true},
                    KeyCase{"cyrillic_case", "/home/u/Агент", "/home/u/агент", true},
                    KeyCase{"relative_vs_absolute", "agent", "/home/u/agent", false},
                    KeyCase{"different_folder", "/home/u/agent", "/home/u/agent2", false},
                    KeyCase{"inner_separator_kept", "/a//b", "/a/b", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentDir, KeyForm) {
  // The outer blanks and the two trailing slashes go, letters become lower case and the remaining
  // slashes turn into backslashes.
  EXPECT_EQ(agent_dir_key(" /Home/U/Agent// "), "\\home\\u\\agent");
  // A path made of nothing but separators is trimmed down to an empty key.
  EXPECT_EQ(agent_dir_key("///"), "");
}

TEST(AgentDir, PresenceIsARegularMarkerFile) {
  test::TempDir dir;
  namespace fs = std::filesystem;
  const fs::path root = dir.path();
  const auto make = [&](const char* name) {
    fs::create_directory(root / name);
    return root / name;
  };

  const fs::path present = make("present");
  // An empty marker is enough, since its content plays no part.
  test::write_file(present / "morvane.py", "");
  const fs::path linked = make("linked");
  fs::create_symlink(present / "morvane.py", linked / "morvane.py");
  const fs::path dangling = make("dangling");
  fs::create_symlink(root / "nowhere.py", dangling / "morvane.py");
  const fs::path as_dir = make("as_dir");
  fs::create_directory(as_dir / "morvane.py");
  const fs::path as_fifo = make("as_fifo");
  // With no writer on the FIFO, a check that opened it for reading in the usual blocking way would
  // hang here.
  ASSERT_EQ(::mkfifo((as_fifo / "morvane.py").c_str(), 0600), 0);
  const fs::path other = make("other");
  test::write_file(other / "morvane.pyc", "");
  // Looking up a name below a regular file is an error for the system; the result must still be a
  // plain false.
  const fs::path not_a_dir = root / "file";
  test::write_file(not_a_dir, "");

  const struct {
    fs::path dir;
    bool present;
  } cases[] = {{present, true},  {linked, true}, {dangling, false},         {as_dir, false},
               {as_fifo, false}, {other, false}, {root / "missing", false}, {not_a_dir, false}};
  for (const auto& c : cases)
    EXPECT_EQ(agent_present(c.dir.string()), c.present) << c.dir;
  // The default folder is a relative Windows path that does not exist here.
  test::HermeticHome home;
  EXPECT_FALSE(agent_present(kDefaultAgentDir));
}

} // namespace
} // namespace assistant

/*
 * Checks game detection at three levels: one process name, a whole ps listing, and a real child
 * process. The first two feed strings to the lookup functions; the third puts a script named "ps"
 * first on PATH and checks the answer, the reaping of the child and the state the child inherits.
 * PATH, signal handling and stdin belong to the whole process, so the tests that change them put
 * them back.
 */
#include "games/child_output.h"
#include "host/games.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using host::lookup_known_game;

// exe is the lower-case process name expected in the implementation's table, at the same position.
struct Row {
  const char *exe;
  const char *name; // nullptr: the row names no game
};
// GoogleTest finds this by argument type and uses it to describe a failing parameter; without it
// the struct would be printed as raw bytes.
void PrintTo(const Row& c, std::ostream* os) { *os << c.exe; }

// The reference table, kept apart from the implementation's.
const Row kExpectedGames[64] = {
    {"dota2.exe", "Dota 2"},
    {"cs2.exe", "Counter-Strike 2"},
    {"csgo.exe", "Counter-Strike: GO"},
    {"valorant-win64-shipping.exe", "VALORANT"},
    {"league of legends.exe", "League of Legends"},
    {"worldoftanks.exe", "Мир танков"},
    {"tanki.exe", "Мир танков"},
    {"wotblitz.exe", "Tanks Blitz"},
    {"worldofwarships.exe", "Мир кораблей"},
    {"r5apex.exe", "Apex Legends"},
    {"r5apex_dx12.exe", "Apex Legends"},
    {"fortniteclient-win64-shipping.exe", "Fortnite"},
    {"tslgame.exe", "PUBG: Battlegrounds"},
    {"gta5.exe", "Grand Theft Auto V"},
    {"gta5_enhanced.exe", "Grand Theft Auto V"},
    {"rustclient.exe", "Rust"},
    {"eldenring.exe", "Elden Ring"},
    {"overwatch.exe", "Overwatch 2"},
    {"destiny2.exe", "Destiny 2"},
    {"rocketleague.exe", "Rocket League"},
    {"warframe.x64.exe", "Warframe"},
    {"cod.exe", "Call of Duty"},
    {"bg3.exe", "Baldur's Gate 3"},
    {"bg3_dx11.exe", "Baldur's Gate 3"},
    {"cyberpunk2077.exe", "Cyberpunk 2077"},
    {"witcher3.exe", "Ведьмак 3"},
    {"minecraft.exe", "Minecraft"},
    {"minecraftlauncher.exe", "Minecraft"},
    {"javaw.exe", nullptr},
    {"deadlock.exe", "Deadlock"},
    {"helldivers2.exe", "Helldivers 2"},
    {"eft.exe", "Escape from Tarkov"},
    {"escapefromtarkov.exe", "Escape from Tarkov"},
    {"marvel-win64-shipping.exe", "Marvel Rivals"},
    {"thefinals.exe", "THE FINALS"},
    {"pathofexile.exe", "Path of Exile"},
    {"pathofexile_x64.exe", "Path of Exile"},
    {"pathofexile2.exe", "Path of Exile 2"},
    {"wow.exe", "World of Warcraft"},
    {"hearthstone.exe", "Hearthstone"},
    {"diablo iv.exe", "Diablo IV"},
    {"starcraft ii.exe", "StarCraft II"},
    {"sc2_x64.exe", "StarCraft II"},
    {"genshinimpact.exe", "Genshin Impact"},
    {"starrail.exe", "Honkai: Star Rail"},
    {"zenlesszonezero.exe", "Zenless Zone Zero"},
    {"aces.exe", "War Thunder"},
    {"robloxplayerbeta.exe", "Roblox"},
    {"fc25.exe", "EA SPORTS FC 25"},
    {"fc26.exe", "EA SPORTS FC 26"},
    {"dbd-win64-shipping.exe", "Dead by Daylight"},
    {"palworld-win64-shipping.exe", "Palworld"},
    {"terraria.exe", "Terraria"},
    {"stardew valley.exe", "Stardew Valley"},
    {"lethal company.exe", "Lethal Company"},
    {"r6-siege.exe", "Rainbow Six Siege"},
    {"rainbowsix.exe", "Rainbow Six Siege"},
    {"rainbowsix_vulkan.exe", "Rainbow Six Siege"},
    {"arma3_x64.exe", "Arma 3"},
    {"dayz_x64.exe", "DayZ"},
    {"stalker2-win64-shipping.exe", "S.T.A.L.K.E.R. 2"},
    {"atomicheart-win64-shipping.exe", "Atomic Heart"},
    {"smite2.exe", "SMITE 2"},
    {"osu!.exe", "osu!"},
};

// Changes ASCII letters only, whatever the locale, and leaves the bytes of multi-byte characters
// alone.
std::string ascii_upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string capitalised(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Turns the tables' nullptr into an empty optional, so expected values compare directly with
// results.
std::optional<std::string> opt(const char *s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

// Copies the name into a string so that both sides of a comparison have the same type.
std::optional<std::string> found(std::string_view line) {
  auto name = lookup_known_game(line);
  return name ? std::optional<std::string>(*name) : std::nullopt;
}

TEST(KnownGames, RowsInOrder) {
  // Fatal on purpose: with a shorter table the loop below would read past its end.
  ASSERT_EQ(host::known_games.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i) {
    // Reports rows counted from 1, matching the "row1" style of the parameter names below.
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(host::known_games[i].exe, kExpectedGames[i].exe);
    // A row without a game has an empty name in the implementation's table, where this table has
    // nullptr.
    EXPECT_EQ(host::known_games[i].name, kExpectedGames[i].name ? kExpectedGames[i].name : "");
  }
}

class EveryRow : public ::testing::TestWithParam<Row> {};

TEST_P(EveryRow, FoundByItsProcessNameInAnyCase) {
  const Row &row = GetParam();
  const std::string exe = row.exe;
  // Six spellings of each row: as is, upper case, first letter raised, quoted, quoted upper case
  // with blanks outside, and between a tab and a carriage return. For javaw.exe each of them must
  // find nothing.
  for (const std::string &line : {exe, ascii_upper(exe), capitalised(exe), "\"" + exe + "\"",
                                  "  \"" + ascii_upper(exe) + "\" ", "\t" + exe + "\r"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(found(line), opt(row.name));
  }
}

// Test names may hold only letters, digits and underscores, so the executable names, with their
// dots and blanks, cannot serve.
INSTANTIATE_TEST_SUITE_P(KnownGames, EveryRow, ::testing::ValuesIn(kExpectedGames),
                         [](const auto &info) { return "row" + std::to_string(info.index + 1); });

// line is a std::string and not a pointer, so a case can contain a NUL byte.
struct LookupCase {
  const char *label;
  std::string line;
  const char *name;
};
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.label; }

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, Answers) { EXPECT_EQ(found(GetParam().line), opt(GetParam().name)); }

INSTANTIATE_TEST_SUITE_P(
    Normalised, Lookup,
    ::testing::Values(LookupCase{"CapitalD", "Dota2.exe", "Dota 2"},
                      LookupCase{"QuotedWithBlanks", "  \"dota2.exe\"  ", "Dota 2"},
                      LookupCase{"ManyQuotes", "\"\"\"DOTA2.EXE\"", "Dota 2"},
                      LookupCase{"NoBreakSpaces", "\u00A0dota2.exe\u3000", "Dota 2"},
                      LookupCase{"OtherUnicodeSpaces",
                                 "\u1680\u2007\u0085dota2.exe\u2028\u2029\u205F\u202F\v\f",
                                 "Dota 2"},
                      LookupCase{"KelvinSignLowersToK", "TAN\u212AI.EXE", "Мир танков"},
                      LookupCase{"BlankInsideName", "Stardew Valley.exe", "Stardew Valley"},
                      LookupCase{"Punctuation", "OSU!.EXE", "osu!"},
                      LookupCase{"TanksFirstExe", "worldoftanks.exe", "Мир танков"},
                      LookupCase{"TanksSecondExe", "tanki.exe", "Мир танков"}),
    [](const auto &info) { return std::string(info.param.label); });

// Close spellings that must not match. Blanks inside the quotes stay, so "\" cs2.exe\"" keeps its
// leading one. U+0130 lowers to i followed by U+0307, which leaves an extra character in the
// Minecraft name. The Nul case passes length 10 because "dota2.exe" has 9 bytes and the tenth is
// the NUL itself.
INSTANTIATE_TEST_SUITE_P(
    NearMisses, Lookup,
    ::testing::Values(LookupCase{"NoExtension", "dota2", nullptr},
                      LookupCase{"BlankAfterOpeningQuote", "\" cs2.exe\"", nullptr},
                      LookupCase{"BlankBeforeClosingQuote", "\"cs2.exe \"", nullptr},
                      LookupCase{"CutShortByPs", "valorant-win64-", nullptr},
                      LookupCase{"Prefix", "dota2.ex", nullptr},
                      LookupCase{"Suffix", "dota2.exe.", nullptr},
                      LookupCase{"Embedded", "xdota2.exe", nullptr},
                      LookupCase{"BlankInside", "cs2 .exe", nullptr},
                      LookupCase{"SingleQuotes", "'dota2.exe'", nullptr},
                      LookupCase{"ZeroWidthSpaceIsNotWhiteSpace", "dota2.exe\u200B", nullptr},
                      LookupCase{"ByteOrderMarkIsNotWhiteSpace", "\uFEFFdota2.exe", nullptr},
                      LookupCase{"InvalidByte", "dota2\xFF.exe", nullptr},
                      LookupCase{"Nul", std::string("dota2.exe\0", 10), nullptr},
                      LookupCase{"DottedCapitalI", "M\u0130NECRAFT.EXE", nullptr},
                      LookupCase{"LatinLookalike", "d\u00F6ta2.exe", nullptr},
                      LookupCase{"OnlyQuotes", "\"\"", nullptr}, LookupCase{"Empty", "", nullptr},
                      LookupCase{"JavaRuntime", "javaw.exe", nullptr},
                      LookupCase{"JavaRuntimeUpper", "JAVAW.EXE", nullptr}),
    [](const auto &info) { return std::string(info.param.label); });

// output stands for everything ps printed; name is the first game it should yield, or nullptr.
struct PsCase {
  const char *label;
  std::string output;
  const char *name;
};
void PrintTo(const PsCase& c, std::ostream* os) { *os << c.label; }

class PsOutput : public ::testing::TestWithParam<PsCase> {};

TEST_P(PsOutput, FirstKnownGameInOutputOrder) {
  EXPECT_EQ(host::detect_game_in_ps_output(GetParam().output), opt(GetParam().name));
}

// Only a line feed ends a line: a lone carriage return leaves "bash\rdota2.exe" as one unknown
// name, and U+2028 is trimmed but does not cut. The order of the output decides between two games,
// not the order of the table. Ill-formed bytes spoil at most their own line: after E2 82 the line
// feed still counts, so the dota2.exe that follows is found.
INSTANTIATE_TEST_SUITE_P(
    Cases, PsOutput,
    ::testing::Values(
        PsCase{"Empty", "", nullptr}, PsCase{"BlankLines", "\n\n\r\n\n", nullptr},
        PsCase{"NoGame", "systemd\nbash\nps\n", nullptr},
        PsCase{"Crlf", "systemd\r\nDota2.exe\r\n", "Dota 2"},
        PsCase{"TwoCarriageReturns", "dota2.exe\r\r\n", "Dota 2"},
        PsCase{"NoFinalLineFeed", "bash\ndota2.exe", "Dota 2"},
        PsCase{"CarriageReturnAloneDoesNotCut", "bash\rdota2.exe\n", nullptr},
        PsCase{"LineSeparatorIsTrimmedNotCut", "dota2.exe\u2028\n", "Dota 2"},
        PsCase{"FirstProcessWins", "cs2.exe\ndota2.exe\n", "Counter-Strike 2"},
        PsCase{"FirstProcessWinsReverse", "dota2.exe\ncs2.exe\n", "Dota 2"},
        PsCase{"OnlyJava", "javaw.exe\n", nullptr},
        PsCase{"JavaThenMinecraft", "javaw.exe\nminecraft.exe\n", "Minecraft"},
        PsCase{"QuotedAndBlanks", "bash\n  \"TSLGAME.EXE\"  \r\n", "PUBG: Battlegrounds"},
        PsCase{"InvalidLineBeforeGame", "bash\n\xFF\xFE\xC0\x80\ncs2.exe\n", "Counter-Strike 2"},
        PsCase{"InvalidByteInName", "dota2\xFF.exe\n", nullptr},
        PsCase{"TruncatedSequenceAtEnd", "cs2.exe\n\xE2\x82", "Counter-Strike 2"},
        PsCase{"TruncatedSequenceSwallowsNoLineFeed", "\xE2\x82\ndota2.exe\n", "Dota 2"},
        PsCase{"CyrillicUpperCaseBeforeGame", "ДОТА\nСS2.EXE\ncs2.exe\n", "Counter-Strike 2"},
        PsCase{"CutShortName", "valorant-win64-\n", nullptr}),
    [](const auto &info) { return std::string(info.param.label); });

// --- Running ps -----------------------------------------------------------------------------

namespace fs = std::filesystem;

// A temporary folder put first on PATH, where a test writes its own "ps".
class FakePs : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and dir_ is taken
    // from it only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "tv-fake-ps-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    // The optional keeps an unset PATH apart from an empty one, so TearDown can restore either.
    if (const char *p = std::getenv("PATH"))
      saved_path_ = p;
    // The system folders stay on the path because the scripts call tools such as sleep and
    // readlink; the test folder comes first so that its ps wins.
    set_path(dir_.string() + ":/usr/bin:/bin");
  }
  void TearDown() override {
    if (saved_path_)
      ::setenv("PATH", saved_path_->c_str(), 1);
    else
      ::unsetenv("PATH");
    // With an error code the removal does not throw, so a failed clean-up cannot fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void set_path(const std::string &path) { ::setenv("PATH", path.c_str(), 1); }
  void write_ps(const std::string &body, fs::perms mode = fs::perms::owner_all) {
    const fs::path ps = dir_ / "ps";
    // The stream is a temporary and closes at the end of this statement. That matters because
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream(ps) << "#!/bin/sh\n" << body;
    fs::permissions(ps, mode);
  }
  fs::path dir_;
  std::optional<std::string> saved_path_;
};

struct FakePsCase {
  const char *label;
  const char *script;
  const char *name;
};

// Joins the PATH fixture with a parameter, so each script runs in a fresh folder.
class FakePsAnswers : public FakePs, public ::testing::WithParamInterface<FakePsCase> {};

TEST_P(FakePsAnswers, DetectRunningGame) {
  write_ps(GetParam().script);
  EXPECT_EQ(host::detect_running_game(), opt(GetParam().name));
  // With no child left at all, waitpid returns -1 with ECHILD. A child still running would give 0,
  // and a zombie its process id. errno is cleared first so that an old value cannot pass for the
  // answer.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "the child was not reaped";
  EXPECT_EQ(errno, ECHILD);
}

// Each script stands for one behaviour of ps. The large case writes 300000 lines of 8 bytes, about
// 2.4 MB, which exceeds a pipe's usual capacity, so the reader must drain it while the child runs.
// In the last case the output ends before the process does, and the caller must still wait for the
// exit. A failing status or a kill does not discard what was already printed.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakePsAnswers,
    ::testing::Values(
        // Any other arguments would list something else.
        FakePsCase{"AsksForCommandNamesOnly",
                   "if [ $# = 2 ] && [ \"$1\" = -eo ] && [ \"$2\" = comm= ]; then\n"
                   "  printf 'systemd\\nbash\\nDota2.exe\\n'\n"
                   "else\n  echo cs2.exe\nfi\n",
                   "Dota 2"},
        FakePsCase{"FailureStatusOutputStillUsed", "echo cs2.exe\nexit 3\n", "Counter-Strike 2"},
        FakePsCase{"KilledOutputStillUsed", "echo cs2.exe\nkill -9 $$\n", "Counter-Strike 2"},
        FakePsCase{"ErrorOutputIgnored", "echo dota2.exe >&2\necho bash\n", nullptr},
        FakePsCase{"NoOutput", "exit 0\n", nullptr},
        FakePsCase{"OutputLargerThanThePipe",
                   "/usr/bin/yes systemd | /usr/bin/head -n 300000\necho wow.exe\n",
                   "World of Warcraft"},
        FakePsCase{"ClosesOutputThenRuns", "echo eft.exe\nexec >&-\nsleep 0.2\n",
                   "Escape from Tarkov"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(FakePs, MissingPsAnswersNothing) {
  set_path(dir_.string()); // no ps anywhere on the path
  EXPECT_EQ(host::detect_running_game(), std::nullopt);
}

TEST_F(FakePs, PsThatCannotBeExecutedAnswersNothing) {
  // Owner read and write without execute, so the file is found but cannot be started.
  write_ps("echo dota2.exe\n", fs::perms::owner_read | fs::perms::owner_write);
  // Drops the system folders, or the search would go on to the real ps.
  set_path(dir_.string());
  EXPECT_EQ(host::detect_running_game(), std::nullopt);
}

// The hexadecimal signal set on a "SigBlk:" or "SigIgn:" line of /proc/PID/status.
std::optional<unsigned long long> signal_set(const std::string &status, const std::string &key) {
  // The value starts after the key, a colon and a tab, hence the + 2, and takes up to 16
  // hexadecimal digits. "SigBlk:\t0000000000000200" gives 0x200, which is bit(10). A missing key
  // gives nullopt, which equals no number and so fails the checks.
  const auto at = status.find(key + ":\t");
  if (at == std::string::npos)
    return std::nullopt;
  return std::stoull(status.substr(at + key.size() + 2, 16), nullptr, 16);
}

// Signals count from 1, so signal 1 is the lowest bit. The 64-bit constant is needed for numbers
// above 32: bit(33) is 1 shifted by 32.
unsigned long long bit(int sig) { return 1ull << (sig - 1); }

// Disturbs this process's signals and descriptors, runs two children, restores everything, and
// only then checks the results.
TEST_F(FakePs, ChildStartsCleanWhateverTheParentHolds) {
  // What the rest of a program might leave behind: blocked and ignored signals, and
  // descriptors opened without close-on-exec.
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGTERM);
  // Keeps the previous mask in old_mask, so the restore below also preserves signals that were
  // blocked before the test.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &block, &old_mask), 0);
  struct sigaction ignore {
  }, old_usr2{}, old_pipe{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &old_usr2), 0);
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old_pipe), 0);
  const int leaked = ::open("/dev/null", O_RDONLY);
  int leaked_pipe[2];
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::pipe(leaked_pipe), 0);
  // Our own stdin becomes a pipe, so that a child that inherited it would show it.
  const int saved_stdin = ::dup(STDIN_FILENO);
  ASSERT_GE(saved_stdin, 0);
  ASSERT_EQ(::dup2(leaked_pipe[0], STDIN_FILENO), STDIN_FILENO);

  // Prints where the shell's stdin points, then one line for each descriptor that leaked, so a
  // clean child prints exactly "/dev/null\n".
  std::string script = "readlink /proc/$$/fd/0\n";
  for (int fd : {leaked, leaked_pipe[0], leaked_pipe[1]})
    script +=
        "[ -e /proc/$$/fd/" + std::to_string(fd) + " ] && echo leaked " + std::to_string(fd) + "\n";
  // When nothing leaked, the last bracket test leaves a status of 1; this ends the script with 0
  // instead.
  script += "exit 0\n";
  write_ps(script);
  const auto out = host::run_and_read_stdout("ps", {});
  // The shell clears its signal mask at start, so grep itself reports the signal state.
  const auto status =
      host::run_and_read_stdout("grep", {"-E", "^Sig(Blk|Ign):", "/proc/self/status"});

  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  ::close(leaked);
  ::close(leaked_pipe[0]);
  ::close(leaked_pipe[1]);
  ::sigaction(SIGPIPE, &old_pipe, nullptr);
  ::sigaction(SIGUSR2, &old_usr2, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  // The checks wait until the process is restored, because a failed ASSERT returns at once and
  // would leave stdin and the signals changed for later tests.
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "/dev/null\n");
  ASSERT_TRUE(status);
  // Catches SIGUSR1 and SIGTERM, which this process had blocked when it started the child.
  EXPECT_EQ(signal_set(*status, "SigBlk"), 0ull) << *status;
  // glibc's posix_spawn always leaves its two internal thread signals (32 and 33, which no
  // program can name) ignored; every other signal must be back at its default.
  const auto ignored = signal_set(*status, "SigIgn");
  ASSERT_TRUE(ignored) << *status;
  // Clears the two tolerated bits; an inherited SIGUSR2 or SIGPIPE would remain and show here.
  EXPECT_EQ(*ignored & ~(bit(32) | bit(33)), 0ull) << *status;
}

TEST_F(FakePs, OverlappingCallsEachRunTheirOwnPs) {
  write_ps("echo bash\necho Terraria.exe\n");
  // Sized before the threads start, so the elements do not move and each thread writes to its own
  // one without a lock.
  std::vector<std::optional<std::string>> answers(8);
  std::vector<std::thread> threads;
  for (auto &a : answers)
    threads.emplace_back([&a] { a = host::detect_running_game(); });
  for (auto &t : threads)
    t.join();
  // Read only after all the joins, when no thread can still be writing.
  for (const auto &a : answers)
    EXPECT_EQ(a, std::optional<std::string>("Terraria"));
}

TEST(RealPs, ListsThisProcessByItsCommandName) {
  // This test does not use the FakePs fixture, so it runs the machine's own ps.
  const auto out = host::run_and_read_stdout("ps", {"-eo", "comm="});
  if (!out)
    GTEST_SKIP() << "no ps on this machine";
  // The kernel keeps 15 bytes of a command name.
  EXPECT_NE(out->find("tv_host_command\n"), std::string::npos) << *out;
  // The test program's own name must not count as a game.
  EXPECT_EQ(host::detect_game_in_ps_output("tv_host_command\n"), std::nullopt);
}

TEST(DetectGameAnswer, StringOrNull) {
  // Goes through dump() to fix the exact JSON text: a quoted string for a game and a bare null for
  // none.
  EXPECT_EQ(host::detect_game_json("Dota 2").dump(), "\"Dota 2\"");
  EXPECT_EQ(host::detect_game_json(std::nullopt).dump(), "null");
}

} // namespace

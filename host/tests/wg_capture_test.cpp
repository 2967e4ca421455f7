/*
 * Checks the tunnel and screen-capture functions of the host by calling them directly, without the
 * command table. Results that become JSON are compared as serialised text, so key order and nulls
 * count as well as values. The tunnel calls are run over a shared set of awkward names to show
 * that the answer doesn't depend on the name.
 */
#include "host/capture.h"
#include "host/wg.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

// A separate copy of the text, so that a change to the host's constant makes these tests fail.
const char kRefusal[] = "LAN-комнаты пока работают только в приложении для Windows";

// Gives compact text in insertion order. The replace handler substitutes invalid UTF-8, where the
// default one would throw in the middle of a check.
std::string dump(const nlohmann::ordered_json &j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

TEST(WgStatus, FixedRecordInKeyOrder) {
  EXPECT_EQ(dump(host::wg_status()), R"({"supported":false,"installed":false,"path":null})");
  EXPECT_EQ(host::wg_status(), host::wg_status());
}

TEST(WgStatus, RecordWithPathKeepsKeyOrder) {
  const nlohmann::ordered_json j = host::WgStatus{true, true, "C:\\wg.exe"};
  EXPECT_EQ(dump(j), R"({"supported":true,"installed":true,"path":"C:\\wg.exe"})");
}

TEST(WgRefusal, ExactText) {
  EXPECT_EQ(host::wg_windows_only_error, kRefusal);
  // The size is in bytes: 39 Cyrillic letters at two bytes each plus 18 ASCII characters make 96.
  EXPECT_EQ(host::wg_windows_only_error.size(), 96u);
}

class WgName : public ::testing::TestWithParam<std::string> {};

TEST_P(WgName, StateIsUnknown) {
  const auto r = host::wg_tunnel_state(GetParam());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(dump(r.value()), "\"unknown\"");
}

TEST_P(WgName, InstallIsRefused) {
  // An empty configuration and a filled one get the same refusal, so the content plays no part in
  // it.
  for (const std::string conf : {"", "[Interface]\nPrivateKey = x\n"}) {
    const auto r = host::wg_install_tunnel(GetParam(), conf);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kRefusal);
  }
}

TEST_P(WgName, UninstallIsRefused) {
  const auto r = host::wg_uninstall_tunnel(GetParam());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kRefusal);
}

// Covers an empty name, an ordinary one, a path and one with a byte that is not valid UTF-8. Test
// names must be non-empty and use plain characters, so the index stands in for the value.
INSTANTIATE_TEST_SUITE_P(Names, WgName,
                         ::testing::Values("", "tvlan-1a2b3c4d", "../../etc/passwd", "тун\xFF"),
                         [](const auto &info) { return "name" + std::to_string(info.index); });

TEST(CaptureList, EmptyWhateverThumbnailsSay) {
  for (std::optional<bool> thumbs :
       {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
    const auto windows = host::list_capture_windows(thumbs);
    EXPECT_TRUE(windows.empty());
    EXPECT_EQ(dump(host::capture_windows_json(windows)), "[]");
  }
}

TEST(CaptureWindow, JsonKeysInOrder) {
  host::CaptureWindow w;
  w.id = "0x1a";
  w.title = "Игра";
  w.exe = "dota2.exe";
  w.game = "Dota 2";
  // The largest 32-bit value must appear as 4294967295; a signed 32-bit conversion would print -1.
  w.width = std::numeric_limits<std::uint32_t>::max();
  w.height = 1080;
  w.fullscreen = true;
  // The default window shows that unset game and thumb become null while unset strings stay "". No
  // key is left out in either case.
  EXPECT_EQ(dump(host::capture_windows_json({w, host::CaptureWindow{}})),
            R"([{"id":"0x1a","title":"Игра","exe":"dota2.exe","game":"Dota 2","thumb":null,)"
            R"("width":4294967295,"height":1080,"fullscreen":true,"minimized":false},)"
            R"({"id":"","title":"","exe":"","game":null,"thumb":null,"width":0,"height":0,)"
            R"("fullscreen":false,"minimized":false}])");
}

} // namespace

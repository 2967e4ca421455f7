// The GTK-free side of the window commands: monitor answers and the options of a window
// created from the page.
#include "core/builtins.h"

#include <gtest/gtest.h>

using framework::Json;
using framework::MonitorInfo;
namespace core = framework::core;

// The fields of MonitorInfo go in by position: name, x, y, width, height, scale. Here 1920,0 must
// come back under "position" and 2560x1440 under "size"; a swapped pair would show up as unequal
// JSON.
TEST(Monitors, AnswerInThePageModulesShape) {
  MonitorInfo named{"DP-1", 1920, 0, 2560, 1440, 2.0};
  EXPECT_EQ(core::monitor_json(named),
            Json::parse(R"({"name":"DP-1","size":{"width":2560,"height":1440},
                                                       "position":{"x":1920,"y":0},"scaleFactor":2.0})"));
  MonitorInfo unnamed{std::nullopt, 0, 0, 800, 600, 1.0};
  EXPECT_TRUE(core::monitor_json(unnamed)["name"].is_null());
}

TEST(Monitors, APointBelongsToTheMonitorThatHoldsIt) {
  // The right monitor starts 200 pixels above the left one, so it covers x 1920 to 3199 and y -200
  // to 823.
  const std::vector<MonitorInfo> two = {{"left", 0, 0, 1920, 1080, 1},
                                        {"right", 1920, -200, 1280, 1024, 1}};
  struct Case {
    int x, y;
    const char* want; // nullptr: none
  };
  // The far edges are exclusive: x 1919 is still "left" and 1920 already "right", while 3200 (1920
  // + 1280) belongs to neither. The point 2000,-201 lies one row above the right monitor.
  const std::vector<Case> cases = {
      {0, 0, "left"},        {1919, 1079, "left"}, {1920, 0, "right"},
      {1920, -200, "right"}, {3199, 823, "right"}, {3200, 0, nullptr},
      {100, 1080, nullptr},  {-1, 5, nullptr},     {2000, -201, nullptr},
  };
  for (const auto& c : cases) {
    auto m = core::monitor_at(two, c.x, c.y);
    if (!c.want)
      EXPECT_FALSE(m.has_value()) << c.x << "," << c.y;
    else
      EXPECT_EQ(m.value().name, c.want) << c.x << "," << c.y;
  }
}

TEST(WebviewWindowOptions, TheOverlaysOptionsBecomeItsConfiguration) {
  auto c =
      core::window_config_from_options(Json::parse(R"({"label":"overlay","url":"index.html#overlay",
      "title":"Tovrin Vyre overlay","width":216,"height":340,"transparent":true,"decorations":false,
      "alwaysOnTop":true,"skipTaskbar":true,"focus":false,"focusable":false,"visible":false,
      "resizable":false,"shadow":false,"x":null})"));
  // Stops the test here on a refused configuration, because the checks below need its value.
  ASSERT_TRUE(c.ok()) << c.error();
  const auto& w = c.value();
  EXPECT_EQ(w.label, "overlay");
  EXPECT_EQ(w.url, "index.html#overlay");
  EXPECT_EQ(w.title, "Tovrin Vyre overlay");
  EXPECT_EQ(w.width, 216);
  EXPECT_EQ(w.height, 340);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.skip_taskbar);
  EXPECT_FALSE(w.focus);
  EXPECT_FALSE(w.focusable);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.shadow);
  EXPECT_EQ(w.x, -1); // null: the window manager places it
  // Left out, every option keeps the plain window's value.
  auto plain = core::window_config_from_options(Json::parse(R"({"label":"x"})"));
  // Both values are the opposite of what the overlay passes above, so they can only come from the
  // defaults.
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain.value().focusable);
  EXPECT_TRUE(plain.value().decorations);
}

TEST(WebviewWindowOptions, LabelsAreRequiredAndPlain) {
  // Each text is valid JSON, so the refusal has to come from the label check and not from the
  // parser.
  for (const char* bad : {R"({})", R"({"label":""})", R"({"label":"a b"})", R"({"label":"<x>"})"})
    EXPECT_FALSE(core::window_config_from_options(Json::parse(bad)).ok()) << bad;
  // Options that are not an object give an error result too.
  EXPECT_FALSE(core::window_config_from_options(Json::array()).ok());
}

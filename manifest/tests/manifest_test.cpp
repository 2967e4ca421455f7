/*
 * Pins the manifest's observable content: the permission keys per plugin, the outcome of single
 * command and URL checks, the main window's settings and the icon's shape. The check tests are
 * parameterized: a struct holds one case, the suite instantiation lists them, and case_name turns
 * each into a readable test name. Each test builds its own table or manifest, so no state passes
 * between them and their order does not matter.
 */
#include "manifest/manifest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

namespace {

// Counts the distinct keys by plugin, so a command added to or lost from the tables shows up under
// its plugin's name.
TEST(PermissionTable, HoldsTheResolvedKeysPerPlugin) {
  auto t = manifest::permission_table();
  std::map<std::string, int> per_plugin;
  for (const auto& key : t.keys()) {
    auto bar = key.find('|');
    // The key shape is asserted before the slice below, which relies on both the prefix and the
    // bar.
    ASSERT_EQ(key.rfind("plugin:", 0), 0u) << key;
    ASSERT_NE(bar, std::string::npos) << key;
    // 7 is the length of "plugin:". In "plugin:window|minimize" the bar is at 13, so the slice is
    // 6 characters long: "window".
    ++per_plugin[key.substr(7, bar - 7)];
  }
  const std::map<std::string, int> expected = {
      {"app", 8},   {"autostart", 3}, {"deep-link", 1}, {"event", 4},   {"global-shortcut", 3}, {"image", 5},
      {"menu", 22}, {"notification", 17}, {"opener", 2}, {"path", 8}, {"process", 1},          {"resources", 1},
      {"tray", 12}, {"updater", 4},   {"webview", 5},   {"window", 46}};
  // Whole maps are compared, so an unexpected plugin fails as well as a wrong count.
  EXPECT_EQ(per_plugin, expected);
  // The sum of the counts above. The overlay's event keys are shared with the main window and add
  // nothing.
  EXPECT_EQ(t.size(), 142u);
}

// A test name from free text: letters and digits kept, every other run becomes one '_'.
std::string case_name(std::string_view text, size_t index) {
  std::string out;
  for (char ch : text) {
    // The cast is needed because std::isalnum is undefined for negative values other than EOF,
    // which a plain char can hold.
    if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
    else if (!out.empty() && out.back() != '_') out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return (out.empty() ? "empty" : out) + "_" + std::to_string(index);
}

// One question to the permission table: may this window call this command, given whether its page
// came from the embedded assets?
struct CheckCase {
  const char* key;
  const char* window;
  bool from_assets;
  bool allowed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CheckCase. Without it, failures would print the struct's raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
  *os << '"' << c.key << "\" in " << c.window << (c.from_assets ? "" : " (not from assets)");
}

class PermissionCheck : public ::testing::TestWithParam<CheckCase> {};

// check answers a refusal text, so an empty optional means the command is allowed.
TEST_P(PermissionCheck, AllowsOrRefusesWithTheKey) {
  const auto& c = GetParam();
  auto t = manifest::permission_table();
  auto refused = t.check(c.key, c.window, c.from_assets);
  if (c.allowed) {
    // The streamed part is evaluated only when the expectation fails, and then the optional holds
    // a text to dereference.
    EXPECT_FALSE(refused.has_value()) << *refused;
  } else {
    // ASSERT rather than EXPECT, because the next statement dereferences the optional.
    ASSERT_TRUE(refused.has_value());
    // The text is the same whether the command, the window or the page's origin caused the
    // refusal.
    EXPECT_EQ(*refused, std::string("Command ") + c.key + " not allowed by ACL");
  }
}

// Covers granted commands, commands left out of the tables, a window without grants, pages from
// elsewhere, a key differing only in letter case, and an empty key.
INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionCheck,
    ::testing::Values(CheckCase{"plugin:window|minimize", "main", true, true},
                      CheckCase{"plugin:window|set_title", "main", true, false},
                      CheckCase{"plugin:window|set_decorations", "main", true, false},
                      CheckCase{"plugin:window|request_user_attention", "main", true, false},
                      CheckCase{"plugin:window|set_content_protected", "main", true, false},
                      CheckCase{"plugin:opener|open_path", "main", true, false},
                      CheckCase{"plugin:process|exit", "main", true, false},
                      CheckCase{"plugin:process|restart", "main", true, true},
                      CheckCase{"plugin:global-shortcut|unregister_all", "main", true, false},
                      CheckCase{"plugin:deep-link|register", "main", true, false},
                      CheckCase{"plugin:webview|create_webview_window", "main", true, true},
                      CheckCase{"plugin:event|emit", "overlay", true, true},
                      CheckCase{"plugin:event|listen", "overlay", true, true},
                      CheckCase{"plugin:event|unlisten", "overlay", true, true},
                      CheckCase{"plugin:event|emit_to", "overlay", true, false},
                      CheckCase{"plugin:window|hide", "overlay", true, false},
                      CheckCase{"plugin:window|minimize", "other", true, false},
                      // Grants are for pages loaded from the embedded assets only.
                      CheckCase{"plugin:window|minimize", "main", false, false},
                      CheckCase{"plugin:event|emit", "overlay", false, false},
                      CheckCase{"plugin:Window|minimize", "main", true, false},
                      CheckCase{"", "main", true, false}),
    [](const ::testing::TestParamInfo<CheckCase>& i) {
      // The " foreign" suffix tells cases apart in test output when only the page's origin
      // differs.
      std::string text = std::string(i.param.key) + " " + i.param.window + (i.param.from_assets ? "" : " foreign");
      return case_name(text, i.index);
    });

struct UrlCase {
  const char* url;
  bool allowed;
};

void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class OpenerScope : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenerScope, MatchesTheFourPatterns) {
  auto t = manifest::permission_table();
  auto refused = t.check_url(GetParam().url);
  // With value_or, a URL accepted by mistake fails on the comparison instead of dereferencing an
  // empty optional.
  if (GetParam().allowed) EXPECT_FALSE(refused.has_value());
  else EXPECT_EQ(refused.value_or(""), std::string("Not allowed to open url ") + GetParam().url);
}

// The refused cases include a single slash after the scheme, an empty URL and a leading space, so
// matching starts at the first character with no trimming.
INSTANTIATE_TEST_SUITE_P(Cases, OpenerScope,
                         ::testing::Values(UrlCase{"https://example.org/a?b#c", true}, UrlCase{"http://x", true},
                                           UrlCase{"mailto:a@b.c", true}, UrlCase{"tel:+123", true},
                                           UrlCase{"file:///etc/passwd", false}, UrlCase{"javascript:alert(1)", false},
                                           UrlCase{"https:/x", false}, UrlCase{"", false},
                                           UrlCase{" https://x", false}, UrlCase{"ftp://x", false}),
                         [](const ::testing::TestParamInfo<UrlCase>& i) { return case_name(i.param.url, i.index); });

TEST(Manifest, DescribesTheMainWindowAndPlugins) {
  // A null asset table is enough here, since build_manifest only passes the pointer on.
  auto m = manifest::build_manifest(nullptr);
  EXPECT_EQ(m.product_name, "Tovrin Vyre");
  EXPECT_EQ(m.version, "1.0.3");
  EXPECT_EQ(m.identifier, "com.tovrin.vyre");
  // Asserted because windows[0] is read next.
  ASSERT_EQ(m.windows.size(), 1u);
  const auto& w = m.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tovrin Vyre");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1280, 800));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(960, 600));
  EXPECT_FALSE(w.decorations);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_EQ(w.background_throttling, framework::BackgroundThrottling::Disabled);
  // build_manifest does not set this field, so the check pins the framework's default.
  EXPECT_TRUE(w.visible);
  // The window paints the page's own background until the page paints: <meta theme-color>
  // and the html/body background of index.html.
  ASSERT_TRUE(w.background.has_value());
  EXPECT_EQ(std::make_tuple(w.background->r, w.background->g, w.background->b), std::make_tuple(0x07, 0x0b, 0x14));
  EXPECT_EQ(m.plugins.at("deep-link").dump(), R"({"desktop":{"schemes":["tovrinvyre"]}})");
  const auto& up = m.plugins.at("updater");
  // Depends on the build: TV_UPDATE_ENDPOINTS has to hold exactly two non-empty items.
  EXPECT_EQ(up["endpoints"].size(), 2u);
  EXPECT_TRUE(up["dangerousInsecureTransportProtocol"].get<bool>());
  EXPECT_EQ(m.plugins.size(), 2u);
}

TEST(Manifest, IconIs32By32Rgba) {
  auto icon = manifest::default_icon();
  EXPECT_EQ(icon.width, 32);
  EXPECT_EQ(icon.height, 32);
  // 32 * 32 pixels of 4 bytes each.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  // Transparent outside the rounded corners, opaque in the middle.
  EXPECT_EQ(icon.rgba[3], 0);
  // Byte 2115: the alpha of the pixel in row 16, column 16.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

} // namespace

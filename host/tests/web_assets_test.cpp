// The asset table that the program itself links: the page's fonts are in it under their
// bundler names, and the web view gets each as a font.
#include "framework/assets.h"
#include "manifest/manifest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

struct FontFile {
  std::string family;  // file name prefix: "inter", "jetbrains-mono"
  std::string subset;  // "latin", "cyrillic-ext", ...
  int weight;
  std::string ext;     // "woff" or "woff2"
  bool inline_in_css;  // small enough to travel inside the style sheet instead
  std::string name() const {
    std::string n = family + "_" + subset + "_" + std::to_string(weight) + "_" + ext;
    for (char& c : n)
      if (c == '-') c = '_';
    return n;
  }
};

void PrintTo(const FontFile& f, std::ostream* os) { *os << f.name(); }

std::vector<FontFile> font_files() {
  std::vector<FontFile> out;
  for (int w : {400, 600, 700})
    for (const char* s :
         {"cyrillic", "cyrillic-ext", "greek", "greek-ext", "latin", "latin-ext", "vietnamese"})
      for (const char* e : {"woff", "woff2"}) out.push_back({"inter", s, w, e, false});
  for (int w : {400, 500})
    for (const char* s : {"cyrillic", "greek", "latin", "latin-ext", "vietnamese"})
      for (const char* e : {"woff", "woff2"})
        out.push_back({"jetbrains-mono", s, w, e,
                       std::string(s) == "vietnamese" && std::string(e) == "woff2"});
  return out;
}

const framework::AssetTable& table() {
  auto t = framework::embedded_assets();
  if (!t.ok()) ADD_FAILURE() << t.error();
  static framework::AssetTable empty;
  return t.ok() ? *t.value() : empty;
}

// Keys of the real table that are this file under "/assets/" with the bundler's hash.
std::vector<std::string> keys_for(const FontFile& f) {
  const std::regex re("/assets/" + f.family + "-" + f.subset + "-" + std::to_string(f.weight) +
                      "-normal-[A-Za-z0-9_-]{8}\\." + f.ext);
  std::vector<std::string> out;
  for (const auto& e : table())
    if (std::regex_match(std::string(e.key), re)) out.emplace_back(e.key);
  return out;
}

std::string style_sheet() {
  const std::regex re("/assets/index-[A-Za-z0-9_-]{8}\\.css");
  for (const auto& e : table())
    if (std::regex_match(std::string(e.key), re)) return table().get(e.key).value_or("");
  return {};
}

class PageFont : public ::testing::TestWithParam<FontFile> {};

TEST_P(PageFont, IsInTheTableAndServedAsAFont) {
  const FontFile& f = GetParam();
  const auto keys = keys_for(f);
  if (f.inline_in_css) {
    EXPECT_TRUE(keys.empty()) << keys.front();
    return;
  }
  ASSERT_EQ(keys.size(), 1u);
  const std::string origin = std::string(manifest::kScheme) + "://localhost";
  auto answer = framework::answer_asset_request(table(), origin + keys[0], origin);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->content_type, "application/font-woff");
  EXPECT_EQ(answer->body.substr(0, 4), f.ext == "woff" ? "wOFF" : "wOF2");
  // The style sheet names the file, so the page really loads it.
  EXPECT_NE(style_sheet().find(keys[0]), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(RealTable, PageFont, ::testing::ValuesIn(font_files()),
                         [](const auto& info) { return info.param.name(); });

TEST(RealTable, StyleSheetDeclaresEveryFontFace) {
  const std::string css = style_sheet();
  ASSERT_FALSE(css.empty());
  std::smatch m;
  int inter = 0, mono = 0, inline_fonts = 0;
  const std::regex face("@font-face\\{[^}]*\\}");
  for (auto it = std::sregex_iterator(css.begin(), css.end(), face); it != std::sregex_iterator();
       ++it) {
    const std::string rule = it->str();
    if (rule.find("font-family:Inter") != std::string::npos) ++inter;
    if (rule.find("font-family:JetBrains Mono") != std::string::npos) ++mono;
    if (rule.find("data:font/woff2") != std::string::npos) ++inline_fonts;
  }
  EXPECT_EQ(inter, 3 * 7);
  EXPECT_EQ(mono, 2 * 5);
  EXPECT_EQ(inline_fonts, 2); // JetBrains Mono vietnamese, both weights
}

} // namespace

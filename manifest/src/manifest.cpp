/*
 * Assembles one framework::AppConfig from the constants in manifest.h and the build settings, and
 * draws the default icon in code. build_manifest is the entry point: it sets the identity, one
 * window, the crash page and two plugins' settings, then calls permission_table and default_icon
 * to complete the record. No state is kept between calls.
 */
#include "manifest/manifest.h"

#include "build_settings.h"

#include <cmath>
#include <sstream>

namespace manifest {

namespace {

// Empty items are dropped, so "a;;b;" gives {"a", "b"} and an empty string gives an empty list.
// Spaces around an item are kept.
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, ';'))
    if (!item.empty()) out.push_back(item);
  return out;
}

} // namespace

framework::AppConfig build_manifest(const framework::AssetTable* assets) {
  framework::AppConfig c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.scheme = kScheme;
  c.assets = assets;

  framework::WindowConfig main;
  // The label must equal the window name that permission_table grants to, or the page's commands
  // are refused.
  main.label = "main";
  main.url = "index.html";
  main.title = kProductName;
  main.width = 1280;
  main.height = 800;
  main.min_width = 960;
  main.min_height = 600;
  main.decorations = false;
  main.drag_drop_enabled = false;
  main.background_throttling = framework::BackgroundThrottling::Disabled;
  main.background = framework::Color{0x07, 0x0b, 0x14}; // the page's own background
  c.windows.push_back(main);
  c.crash_page = {"Окно не удаётся показать",
                  "Содержимое окна несколько раз подряд аварийно завершилось. Попробуйте открыть его снова.",
                  "Открыть снова"};

  c.plugins["deep-link"] = {{"desktop", {{"schemes", framework::Json::array({"tovrinvyre"})}}}};
  c.plugins["updater"] = {
      {"dangerousInsecureTransportProtocol", true},
      {"endpoints", split_list(TV_UPDATE_ENDPOINTS)},
      {"pubkey", TV_UPDATE_PUBKEY},
      {"windows", {{"installMode", "passive"}}},
  };
  c.permissions = permission_table();
  c.icon = default_icon();
  return c;
}

framework::Icon default_icon() {
  // Dark navy rounded square, a cyan-to-violet ring, five white bars like a level meter.
  constexpr int N = 32, SS = 4;
  framework::Icon icon{N, N, std::vector<std::uint8_t>(N * N * 4, 0)};
  const double bars_x[5] = {10.0, 13.5, 17.0, 20.5, 24.0};
  const double bars_h[5] = {6.0, 11.0, 15.0, 9.0, 5.0};
  for (int y = 0; y < N; ++y) {
    for (int x = 0; x < N; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < SS; ++sy) {
        for (int sx = 0; sx < SS; ++sx) {
          // Samples sit at the centres of a 4 x 4 grid in the pixel: offsets 0.125, 0.375, 0.625
          // and 0.875.
          double px = x + (sx + 0.5) / SS, py = y + (sy + 0.5) / SS;
          // Rounded square, corner radius 7.
          double qx = std::max(std::abs(px - 16.0) - 9.0, 0.0), qy = std::max(std::abs(py - 16.0) - 9.0, 0.0);
          // A skipped sample adds neither colour nor alpha, which is what smooths the corners.
          if (std::hypot(qx, qy) > 7.0) continue;
          double cr = 0x0b, cg = 0x15, cb = 0x2e;
          double d = std::hypot(px - 16.0, py - 16.0);
          if (d > 11.0 && d < 13.0) {
            double t = std::clamp((px - 4.0) / 24.0, 0.0, 1.0); // cyan left, violet right
            cr = 0x22 + t * (0x8b - 0x22);
            cg = 0xd3 + t * (0x5c - 0xd3);
            cb = 0xee + t * (0xf6 - 0xee);
          }
          for (int i = 0; i < 5; ++i) {
            bool inside_x = std::abs(px - (bars_x[i] - 1.5 + 0.75)) <= 0.9;
            bool inside_y = std::abs(py - 16.0) <= bars_h[i] / 2.0;
            // The d < 11.0 test keeps the bars inside the ring's inner edge.
            if (inside_x && inside_y && d < 11.0) cr = cg = cb = 255;
          }
          r += cr;
          g += cg;
          b += cb;
          a += 255;
        }
      }
      const double n = SS * SS;
      auto* p = &icon.rgba[(y * N + x) * 4];
      // The number of covered samples, 0 to 16. Dividing by it averages colour over those samples
      // alone, so edge pixels are not darkened; with 8 covered, alpha is 2040 / 16, stored as 127.
      double cover = a / 255.0;
      p[0] = static_cast<std::uint8_t>(cover ? r / cover : 0);
      p[1] = static_cast<std::uint8_t>(cover ? g / cover : 0);
      p[2] = static_cast<std::uint8_t>(cover ? b / cover : 0);
      p[3] = static_cast<std::uint8_t>(a / n);
    }
  }
  return icon;
}

} // namespace manifest

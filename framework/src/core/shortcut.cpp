/*
 * Turns shortcut text into a modifier mask and an X11 keysym. parse cuts the text at each "+",
 * trims and lower-cases the pieces, and looks each one up as a modifier first and as a key second.
 * The lookup tables hold lower-case names only, so they depend on that step. The first piece that
 * does not fit ends the parse with an error quoting the whole text.
 */
#include "shortcut.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace framework::shortcut {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of other
// UTF-8 characters stay as they are.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips spaces only; a tab stays in the piece and makes its name unknown.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  return s;
}

std::optional<unsigned> modifier(const std::string& t) {
  static const std::pair<const char*, unsigned> kMods[] = {
      {"shift", kShift},
      {"control", kControl},
      {"ctrl", kControl},
      {"commandorcontrol", kControl},
      {"cmdorctrl", kControl},
      {"commandorctrl", kControl},
      {"cmdorcontrol", kControl},
      {"alt", kAlt},
      {"option", kAlt},
      {"super", kSuper},
      {"meta", kSuper},
      {"command", kSuper},
      {"cmd", kSuper},
  };
  for (const auto& [name, mask] : kMods)
    if (t == name) return mask;
  return std::nullopt;
}

// Keysyms of the X11 protocol (keysymdef.h, XF86keysym.h).
std::optional<std::uint32_t> key(const std::string& t) {
  // For these characters the keysym equals the ASCII code, so "m" gives 0x6d. Upper-case letters
  // have already been lowered by parse.
  if (t.size() == 1) {
    char c = t[0];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return static_cast<std::uint32_t>(c);
    static const std::string_view kPunct = "-=,./;'[]\\`+";
    if (kPunct.find(c) != std::string_view::npos) return static_cast<std::uint32_t>(c);
    return std::nullopt;
  }
  // "KeyM" arrives as "keym" and gives the same keysym as plain "m", so both spellings produce
  // equal accelerators.
  if (t.size() == 4 && t.compare(0, 3, "key") == 0 && t[3] >= 'a' && t[3] <= 'z')
    return static_cast<std::uint32_t>(t[3]);
  if (t.size() == 6 && t.compare(0, 5, "digit") == 0 && t[5] >= '0' && t[5] <= '9')
    return static_cast<std::uint32_t>(t[5]);
  // The numpad digits have consecutive keysyms: "numpad7" and "num7" both give 0xffb7.
  for (const char* prefix : {"numpad", "num"}) {
    std::string_view p(prefix);
    if (t.size() == p.size() + 1 && t.compare(0, p.size(), p) == 0 && t.back() >= '0' &&
        t.back() <= '9')
      return 0xffb0u + static_cast<std::uint32_t>(t.back() - '0');
  }
  // F1 is 0xffbe, hence the base one below it; F24 comes out as 0xffd5. "f05" fails on its leading
  // zero and "f25" on the range. Returning early hides no named key, as none of two or three
  // characters starts with "f".
  if (t.size() >= 2 && t.size() <= 3 && t[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      n = n * 10 + (t[i] - '0');
    }
    if (n >= 1 && n <= 24 && t[1] != '0') return 0xffbdu + static_cast<std::uint32_t>(n);
    return std::nullopt;
  }
  static const std::pair<const char*, std::uint32_t> kNamed[] = {
      {"space", 0x20},
      {"enter", 0xff0d},
      {"return", 0xff0d},
      {"tab", 0xff09},
      {"escape", 0xff1b},
      {"esc", 0xff1b},
      {"backspace", 0xff08},
      {"delete", 0xffff},
      {"del", 0xffff},
      {"insert", 0xff63},
      {"home", 0xff50},
      {"end", 0xff57},
      {"pageup", 0xff55},
      {"pagedown", 0xff56},
      {"up", 0xff52},
      {"arrowup", 0xff52},
      {"down", 0xff54},
      {"arrowdown", 0xff54},
      {"left", 0xff51},
      {"arrowleft", 0xff51},
      {"right", 0xff53},
      {"arrowright", 0xff53},
      {"plus", 0x2b},
      {"minus", 0x2d},
      {"equal", 0x3d},
      {"comma", 0x2c},
      {"period", 0x2e},
      {"slash", 0x2f},
      {"semicolon", 0x3b},
      {"quote", 0x27},
      {"bracketleft", 0x5b},
      {"bracketright", 0x5d},
      {"backslash", 0x5c},
      {"backquote", 0x60},
      {"printscreen", 0xff61},
      {"pause", 0xff13},
      {"scrolllock", 0xff14},
      {"numadd", 0xffab},
      {"numsubtract", 0xffad},
      {"nummultiply", 0xffaa},
      {"numdivide", 0xffaf},
      {"numdecimal", 0xffae},
      {"numenter", 0xff8d},
      {"numpadadd", 0xffab},
      {"numpadsubtract", 0xffad},
      {"numpadmultiply", 0xffaa},
      {"numpaddivide", 0xffaf},
      {"numpaddecimal", 0xffae},
      {"numpadenter", 0xff8d},
      {"mediaplaypause", 0x1008ff14},
      {"mediastop", 0x1008ff15},
      {"mediatracknext", 0x1008ff17},
      {"mediatrackprevious", 0x1008ff16},
      {"audiovolumemute", 0x1008ff12},
      {"audiovolumedown", 0x1008ff11},
      {"audiovolumeup", 0x1008ff13},
  };
  for (const auto& [name, sym] : kNamed)
    if (t == name) return sym;
  return std::nullopt;
}

} // namespace

Result<Accelerator> parse(std::string_view text) {
  const std::string shown(text);
  auto bad = [&](const std::string& why) {
    return error("invalid shortcut \"" + shown + "\": " + why);
  };
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing "+" yields a last empty piece. "Ctrl++" thus becomes
  // "Ctrl", "" and "", which the step below needs to recognise the plus key.
  while (start <= text.size()) {
    auto plus = text.find('+', start);
    if (plus == std::string_view::npos) plus = text.size();
    tokens.push_back(trim(text.substr(start, plus - start)));
    start = plus + 1;
  }
  // "Ctrl++": the key is "+" itself.
  if (tokens.size() >= 3 && tokens.back().empty() && tokens[tokens.size() - 2].empty()) {
    // Leaves "Ctrl" and "+". A bare "+" makes only two empty pieces, does not get here and is
    // refused as an empty part; "Plus" names that key without modifiers.
    tokens.pop_back();
    tokens.back() = "+";
  }
  Accelerator acc;
  bool have_key = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string t = lower(tokens[i]);
    if (t.empty()) return bad("an empty part");
    // Tested before any lookup, so both "M+Ctrl" and "A+B" get this message.
    if (have_key) return bad("the key must come last");
    if (auto m = modifier(t)) {
      if (i + 1 == tokens.size()) return bad("no key after the modifiers");
      // Masks are joined with OR, so a repeated modifier changes nothing: "Ctrl+Control+A" equals
      // "Ctrl+A".
      acc.mods |= *m;
      continue;
    }
    auto k = key(t);
    if (!k) return bad("unknown key \"" + std::string(tokens[i]) + "\"");
    acc.keysym = *k;
    have_key = true;
  }
  if (!have_key) return bad("no key");
  return acc;
}

} // namespace framework::shortcut

// Shortcut texts to X11 modifier masks and keysyms.
#include "core/shortcut.h"

#include <gtest/gtest.h>

using namespace framework::shortcut;

// Names ignore case, spaces around parts are dropped, and repeated modifiers merge into one mask.
// Letters give the lowercase keysym, with or without Shift.
TEST(ShortcutParse, AcceptsTheWrittenForms) {
  struct Case {
    const char* text;
    unsigned mods;
    std::uint32_t keysym;
  };
  // Function keys are consecutive keysyms from F1 at 0xffbe, so F24 is 0xffbe + 23 = 0xffd5. In
  // "Ctrl++" the first plus separates and the last one is the key.
  const std::vector<Case> cases = {
      {"CommandOrControl+Shift+M", kControl | kShift, 'm'},
      {"CmdOrCtrl+Shift+m", kControl | kShift, 'm'},
      {"Alt+F9", kAlt, 0xffc6},
      {"Shift+F10", kShift, 0xffc7},
      {"F1", 0, 0xffbe},
      {"F24", 0, 0xffd5},
      {"ctrl+alt+delete", kControl | kAlt, 0xffff},
      {"Super+Space", kSuper, ' '},
      {"Meta+KeyK", kSuper, 'k'},
      {"Control+Digit1", kControl, '1'},
      {"Shift+ArrowUp", kShift, 0xff52},
      {"Ctrl+PageDown", kControl, 0xff56},
      {"Ctrl+Plus", kControl, '+'},
      {"Ctrl++", kControl, '+'},
      {"Ctrl+-", kControl, '-'},
      {"Alt+Num5", kAlt, 0xffb5},
      {"Alt+Numpad0", kAlt, 0xffb0},
      {"MediaPlayPause", 0, 0x1008ff14},
      {" Ctrl + Shift + O ", kControl | kShift, 'o'},
      {"Shift+Shift+A", kShift, 'a'},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r.value().mods, c.mods) << c.text;
    EXPECT_EQ(r.value().keysym, c.keysym) << c.text;
  }
}

// "Ctrl++A" fails where "Ctrl++" is accepted, because a plus counts as a key only at the end. F01
// is refused although F1 exists.
TEST(ShortcutParse, RefusesWhatNamesNoSingleKey) {
  struct Case {
    const char* text;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"", "an empty part"},
      {"Ctrl+Shift", "no key after the modifiers"},
      {"Ctrl", "no key after the modifiers"},
      {"A+B", "the key must come last"},
      {"Ctrl+A+Shift", "the key must come last"},
      {"Ctrl+Hyper", "unknown key \"Hyper\""},
      {"F0", "unknown key"},
      {"F25", "unknown key"},
      {"F01", "unknown key"},
      {"Ctrl++A", "an empty part"},
      {"Ctrl+é", "unknown key"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    // The reason may stand anywhere in the message, but the message must begin by quoting the text
    // exactly as it was given.
    EXPECT_NE(r.error().find(c.why), std::string::npos) << c.text << ": " << r.error();
    EXPECT_EQ(r.error().rfind(std::string("invalid shortcut \"") + c.text + "\"", 0), 0u)
        << r.error();
  }
}

// The id follows from the parsed modifiers and key, not from the spelling, so it can serve to spot
// the same shortcut written twice.
TEST(ShortcutParse, DifferentSpellingsOfOneShortcutShareAnId) {
  EXPECT_EQ(parse("CommandOrControl+M").value().id(), parse("ctrl+m").value().id());
  EXPECT_NE(parse("Ctrl+M").value().id(), parse("Ctrl+Shift+M").value().id());
}

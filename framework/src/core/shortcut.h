#pragma once
// Keyboard shortcuts written as text ("CommandOrControl+Shift+M", "Alt+F9", "Shift+F10"):
// modifiers and one key, as X11 modifier masks and a keysym. GTK-free.
#include "framework/result.h"

#include <cstdint>
#include <string_view>

namespace framework::shortcut {

// The X11 core protocol's modifier masks.
inline constexpr unsigned kShift = 1u << 0;
inline constexpr unsigned kLock = 1u << 1;
inline constexpr unsigned kControl = 1u << 2;
inline constexpr unsigned kAlt = 1u << 3;   // Mod1
inline constexpr unsigned kSuper = 1u << 6; // Mod4
inline constexpr unsigned kModifiers = kShift | kControl | kAlt | kSuper;

struct Accelerator {
  unsigned mods = 0;
  std::uint32_t keysym = 0;
  bool operator==(const Accelerator&) const = default;
  // A number that names the accelerator, whatever text it was written with.
  std::uint64_t id() const { return (static_cast<std::uint64_t>(mods) << 32) | keysym; }
};

// Tokens joined by "+", case-insensitive, modifiers first and exactly one key last.
// "CommandOrControl" (and "CmdOrCtrl") is Control here; "Super", "Meta" and "Command" are
// the Super key. Keys: letters, digits, F1..F24, named keys ("Space", "Enter", "Up",
// "PageDown", "Plus", "Minus", ...), the web's key codes ("KeyA", "Digit1", "ArrowUp"),
// numpad and media keys.
Result<Accelerator> parse(std::string_view text);

} // namespace framework::shortcut

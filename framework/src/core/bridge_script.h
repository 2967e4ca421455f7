#pragma once
#include <string>
#include <string_view>

namespace framework::core {
// The page side of the IPC bridge, made for one web view.
std::string bridge_script(std::string_view key, std::string_view window_label,
                          std::string_view webview_label);
// A fresh random key for this launch (hex).
std::string random_key();
} // namespace framework::core

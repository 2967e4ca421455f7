#pragma once
// SipHash with a 128-bit key, as keyed hash for the bridge token.
#include <array>
#include <cstdint>
#include <string_view>

namespace assistant {

using SipKey = std::array<std::uint8_t, 16>;

std::uint64_t siphash_1_3(const SipKey& key, std::string_view data);
// The reference variant, for checking the shared rounds against the published vectors.
std::uint64_t siphash_2_4(const SipKey& key, std::string_view data);

} // namespace assistant

#include "assistant/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace assistant {
namespace {

// The published SipHash-2-4 vectors (key 00..0f, message 00..n-1) check the rounds and the
// finalisation that SipHash-1-3 shares.
TEST(SipHash, MatchesReferenceVectors) {
  SipKey key{};
  for (int i = 0; i < 16; ++i)
    key[i] = static_cast<std::uint8_t>(i);
  std::string msg;
  for (int i = 0; i < 64; ++i)
    msg += static_cast<char>(i);
  const struct {
    std::size_t len;
    std::uint64_t hash;
  } cases[] = {{0, 0x726fdb47dd0e0e31ULL}, {1, 0x74f839c593dc67fdULL},  {7, 0xab0200f58b01d137ULL},
               {8, 0x93f5f5799a932462ULL}, {15, 0xa129ca6149be45e5ULL}, {16, 0x3f2acc7f57c29bdbULL},
               {63, 0x958a324ceb064572ULL}};
  for (const auto& c : cases)
    EXPECT_EQ(siphash_2_4(key, std::string_view(msg).substr(0, c.len)), c.hash) << c.len;
  EXPECT_NE(siphash_1_3(key, "abc"), siphash_2_4(key, "abc"));
  SipKey other = key;
  other[15] ^= 1;
  EXPECT_NE(siphash_1_3(key, "abc"), siphash_1_3(other, "abc"));
}

} // namespace
} // namespace assistant

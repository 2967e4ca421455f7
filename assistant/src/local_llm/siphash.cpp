/*
 * Computes SipHash, a keyed 64-bit hash, with either 1 and 3 or 2 and 4 rounds. Both public
 * functions hand their round counts to one routine, which mixes the input in 8-byte words, adds a
 * last block holding the length, and then runs the finishing rounds.
 */
#include "assistant/siphash.h"

#include <bit>
#include <cstring>

namespace assistant {
namespace {

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  // Starting at the highest byte puts p[0] lowest, whatever the host's byte order or the pointer's
  // alignment.
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

struct State {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
};

std::uint64_t siphash(int c_rounds, int d_rounds, const SipKey& key, std::string_view data) {
  const std::uint64_t k0 = load_le64(key.data());
  const std::uint64_t k1 = load_le64(key.data() + 8);
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  const auto compress = [&](std::uint64_t m) {
    s.v3 ^= m;
    for (int r = 0; r < c_rounds; ++r)
      s.round();
    s.v0 ^= m;
  };
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    compress(load_le64(p + i));
  unsigned char tail[8] = {};
  if (n > i) std::memcpy(tail, p + i, n - i);
  // At most 7 bytes remain, so the top byte is free for the length modulo 256. Nine input bytes
  // leave one tail byte and 0x09 on top; without it, trailing zero bytes would not change the
  // hash.
  compress(load_le64(tail) | (static_cast<std::uint64_t>(n & 0xFF) << 56));
  s.v2 ^= 0xFF;
  for (int r = 0; r < d_rounds; ++r)
    s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

} // namespace

std::uint64_t siphash_1_3(const SipKey& key, std::string_view data) {
  return siphash(1, 3, key, data);
}

std::uint64_t siphash_2_4(const SipKey& key, std::string_view data) {
  return siphash(2, 4, key, data);
}

} // namespace assistant

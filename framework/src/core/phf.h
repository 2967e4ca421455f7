#pragma once
// The asset blob's layout and its perfect hash, shared by the reader (AssetTable) and the
// build-time packer so that both compute the same slot for a key.
//
// Blob, all integers little-endian, offsets from the blob's first byte:
//   header   magic "FWASSETS", u32 version, u32 flags (0), u64 seed, u32 entry count n,
//            u32 bucket count r
//   pairs    r x (u32 d1, u32 d2)
//   records  n x (u32 key offset, u32 key length, u64 data offset, u64 data length,
//                 u32 digest offset, u32 digest length); record i is the entry of slot i
//   strings  keys and script digests
//   data     the stored brotli streams
#include "framework/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace framework::phf {

inline constexpr std::string_view kMagic{"FWASSETS", 8};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kPairSize = 8;
inline constexpr std::size_t kRecordSize = 32;
// Field offsets inside the header and inside a record.
inline constexpr std::size_t kVersionAt = 8, kFlagsAt = 12, kSeedAt = 16, kCountAt = 24,
                             kBucketsAt = 28;
inline constexpr std::size_t kKeyOffAt = 0, kKeyLenAt = 4, kDataOffAt = 8, kDataLenAt = 16,
                             kDigestOffAt = 24, kDigestLenAt = 28;
// Bounds the reader accepts; the slot arithmetic below stays inside 64 bits well under them.
inline constexpr std::uint32_t kMaxEntries = 1u << 20;

inline std::uint32_t load32(const unsigned char* p) noexcept {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
inline std::uint64_t load64(const unsigned char* p) noexcept {
  return std::uint64_t(load32(p)) | std::uint64_t(load32(p + 4)) << 32;
}
inline void store32(unsigned char* p, std::uint32_t v) noexcept {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void store64(unsigned char* p, std::uint64_t v) noexcept {
  store32(p, static_cast<std::uint32_t>(v));
  store32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// The splitmix64 finaliser: every input bit reaches every output bit.
inline std::uint64_t mix64(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// One seeded 64-bit hash of the key's bytes, eight at a time.
inline std::uint64_t hash(std::string_view key, std::uint64_t seed) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  std::size_t n = key.size();
  std::uint64_t h = mix64(seed ^ (0x9e3779b97f4a7c15ull * (n + 1)));
  for (; n >= 8; n -= 8, p += 8) h = mix64(h ^ load64(p)) + 0x2545f4914f6cdd1dull;
  std::uint64_t tail = 0;
  for (std::size_t i = 0; i < n; ++i) tail |= std::uint64_t(p[i]) << (8 * i);
  return mix64(h ^ tail ^ (std::uint64_t(n) << 59));
}

// The hash cut into three independent fields: the bucket and the two slot terms.
struct Split {
  std::uint32_t g, f1, f2;
};
inline Split split(std::uint64_t h, std::uint32_t buckets, std::uint32_t n) noexcept {
  return {static_cast<std::uint32_t>((h >> 42) % buckets),
          static_cast<std::uint32_t>((h & 0x1fffff) % n),
          static_cast<std::uint32_t>(((h >> 21) & 0x1fffff) % n)};
}
inline std::uint32_t slot(const Split& s, std::uint32_t d1, std::uint32_t d2,
                          std::uint32_t n) noexcept {
  return static_cast<std::uint32_t>((std::uint64_t(s.f1) + std::uint64_t(d1) * s.f2 + d2) % n);
}

// One file as the packer hands it over: stored is the brotli stream, digest may be empty.
struct BlobEntry {
  std::string key;
  std::string stored;
  std::string digest;
};

// Lays the entries out as a blob: sorted by key, displacements found by trying seeds in a
// fixed order, so the same input gives the same bytes. Fails on duplicate keys or sizes the
// format cannot hold.
Result<std::string> build_blob(std::vector<BlobEntry> entries);

} // namespace framework::phf

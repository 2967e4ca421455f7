// Building an asset blob (used by the packer, and by tests that need a table in memory).
#include "phf.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <optional>

namespace framework::phf {

namespace {

// The average load: 11 keys make 3 buckets. Fewer keys per bucket are easier to place but cost
// more stored pairs.
constexpr std::uint32_t kKeysPerBucket = 5;
constexpr int kSeedAttempts = 1000;

struct Layout {
  std::uint64_t seed = 0;
  std::vector<std::uint32_t> d1, d2;        // per bucket
  std::vector<std::uint32_t> slot_of_entry; // per sorted entry
};

// Compress-hash-displace: buckets are placed largest first, each with the first (d1, d2)
// that sends all its keys to free, distinct slots.
std::optional<Layout> try_seed(const std::vector<BlobEntry>& entries, std::uint64_t seed,
                               std::uint32_t buckets) {
  const auto n = static_cast<std::uint32_t>(entries.size());
  std::vector<Split> parts(n);
  std::vector<std::vector<std::uint32_t>> members(buckets);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Each key is hashed once per seed; the trials below only recombine these parts.
    parts[i] = split(hash(entries[i].key, seed), buckets, n);
    members[parts[i].g].push_back(i);
  }
  std::vector<std::uint32_t> order(buckets);
  std::iota(order.begin(), order.end(), 0u);
  // Large buckets need several free slots at once, so they go first while the table is still
  // empty. The stable sort keeps equal buckets in index order, which makes the layout repeatable.
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return members[a].size() > members[b].size();
  });

  Layout out;
  out.seed = seed;
  out.d1.assign(buckets, 0);
  out.d2.assign(buckets, 0);
  out.slot_of_entry.assign(n, 0);
  std::vector<bool> taken(n, false);
  std::vector<std::uint32_t> trial;
  for (std::uint32_t b : order) {
    const auto& keys = members[b];
    // The order is by falling size, so the remaining buckets are empty too and keep the pair (0,
    // 0).
    if (keys.empty()) break;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        trial.clear();
        bool ok = true;
        for (std::uint32_t k : keys) {
          std::uint32_t s = slot(parts[k], d1, d2, n);
          // A slot may be held by an earlier bucket or by another key of this one. The latter
          // shows only in trial, because taken is not updated until the whole bucket fits; a
          // rejected pair thus leaves nothing to undo.
          if (taken[s] || std::find(trial.begin(), trial.end(), s) != trial.end()) {
            ok = false;
            break;
          }
          trial.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t j = 0; j < keys.size(); ++j) {
          taken[trial[j]] = true;
          out.slot_of_entry[keys[j]] = trial[j];
        }
        out.d1[b] = d1;
        out.d2[b] = d2;
        placed = true;
      }
    }
    // All n * n pairs failed for this bucket, so the seed is given up and the caller tries the
    // next.
    if (!placed) return std::nullopt;
  }
  return out;
}

} // namespace

Result<std::string> build_blob(std::vector<BlobEntry> entries) {
  // Sorting makes the blob independent of the order in which entries were passed, and brings equal
  // keys side by side for the check below. Equal keys would share a slot under any seed, so no
  // layout could exist for them.
  std::sort(entries.begin(), entries.end(),
            [](const BlobEntry& a, const BlobEntry& b) { return a.key < b.key; });
  for (std::size_t i = 1; i < entries.size(); ++i)
    if (entries[i].key == entries[i - 1].key) return error("duplicate asset key " + entries[i].key);
  // Must come before the count is narrowed to 32 bits.
  if (entries.size() > kMaxEntries) return error("too many assets for one table");

  const auto n = static_cast<std::uint32_t>(entries.size());
  // Rounded up: 11 entries give (11 + 4) / 5 = 3 buckets. An empty table has no buckets and skips
  // the seed search.
  const std::uint32_t buckets = n == 0 ? 0 : (n + kKeysPerBucket - 1) / kKeysPerBucket;
  Layout layout;
  if (n > 0) {
    std::optional<Layout> found;
    // Seeds follow from the attempt number alone, so the same entries give the same blob on each
    // run.
    for (int attempt = 0; attempt < kSeedAttempts && !found; ++attempt)
      found = try_seed(entries, mix64(0x41535345545321ull + attempt), buckets);
    if (!found) return error("no perfect hash found for the asset keys");
    layout = std::move(*found);
  }

  std::vector<const BlobEntry*> by_slot(n);
  // Inverts the layout. The n keys hold n distinct slots below n, so no pointer stays null.
  for (std::uint32_t i = 0; i < n; ++i) by_slot[layout.slot_of_entry[i]] = &entries[i];

  std::uint64_t strings_at =
      kHeaderSize + std::uint64_t(buckets) * kPairSize + std::uint64_t(n) * kRecordSize;
  std::uint64_t strings_size = 0;
  std::uint64_t data_size = 0;
  for (const BlobEntry& e : entries) {
    strings_size += e.key.size() + e.digest.size();
    data_size += e.stored.size();
  }
  // Key and digest offsets are stored in 32 bits, so the string area must end within that range.
  // Stream offsets have 64 bits and need no such limit.
  if (strings_at + strings_size > UINT32_MAX) return error("asset keys too long for one table");

  std::string blob(strings_at + strings_size + data_size, '\0');
  auto* p = reinterpret_cast<unsigned char*>(blob.data());
  std::memcpy(p, kMagic.data(), kMagic.size());
  store32(p + kVersionAt, kVersion);
  store32(p + kFlagsAt, 0);
  store64(p + kSeedAt, layout.seed);
  store32(p + kCountAt, n);
  store32(p + kBucketsAt, buckets);
  for (std::uint32_t b = 0; b < buckets; ++b) {
    store32(p + kHeaderSize + b * kPairSize, layout.d1[b]);
    store32(p + kHeaderSize + b * kPairSize + 4, layout.d2[b]);
  }
  std::uint64_t str = strings_at;
  // Two cursors advance together: str through keys and digests, dat through the streams behind
  // them. The sizes summed above make str end exactly where dat began.
  std::uint64_t dat = strings_at + strings_size;
  const std::uint64_t records_at = kHeaderSize + std::uint64_t(buckets) * kPairSize;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Records are written in slot order, so a slot number leads straight to its record; strings
    // and streams follow the same order.
    const BlobEntry& e = *by_slot[i];
    unsigned char* r = p + records_at + std::uint64_t(i) * kRecordSize;
    store32(r + kKeyOffAt, static_cast<std::uint32_t>(str));
    store32(r + kKeyLenAt, static_cast<std::uint32_t>(e.key.size()));
    std::memcpy(p + str, e.key.data(), e.key.size());
    str += e.key.size();
    // An empty digest is stored with length 0, and its offset is simply where the next string
    // starts.
    store32(r + kDigestOffAt, static_cast<std::uint32_t>(str));
    store32(r + kDigestLenAt, static_cast<std::uint32_t>(e.digest.size()));
    std::memcpy(p + str, e.digest.data(), e.digest.size());
    str += e.digest.size();
    store64(r + kDataOffAt, dat);
    store64(r + kDataLenAt, e.stored.size());
    std::memcpy(p + dat, e.stored.data(), e.stored.size());
    dat += e.stored.size();
  }
  return blob;
}

} // namespace framework::phf

#pragma once
// The web files compiled into the program: a perfect-hash table of brotli streams, and the
// answer to a web view's request on the asset scheme.
#include "framework/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Bounds of the blob that fw_embed_assets() links into a program. Only programs that link
// such a library resolve them; use embedded_assets() rather than these directly.
extern "C" const unsigned char fw_embedded_assets_start[];
extern "C" const unsigned char fw_embedded_assets_end[];

namespace framework {

// One entry as stored: views into the blob.
struct StoredEntry {
  std::string_view key;           // "/index.html", compared byte for byte
  std::string_view stored;        // one brotli stream
  std::string_view script_digest; // "'sha256-...'" for ".js" keys, else empty
};

class AssetTable {
public:
  // An empty table.
  AssetTable() = default;
  // Checks the blob's header, offsets and slots once. The blob must outlive the table.
  static Result<AssetTable> open(const unsigned char* data, std::size_t size);

  // One hash, one key comparison, no allocation.
  const StoredEntry* find(std::string_view key) const noexcept;
  // The plain bytes; nothing on a miss or on a stream that does not decompress.
  std::optional<std::string> get(std::string_view key) const;
  std::optional<std::string_view> script_digest(std::string_view key) const noexcept;
  // Digests of a page's inline scripts: none are recorded.
  std::span<const std::string_view>
  inline_script_digests(std::string_view /*page*/) const noexcept {
    return {};
  }

  std::size_t size() const noexcept { return entries_.size(); }
  std::vector<StoredEntry>::const_iterator begin() const noexcept { return entries_.begin(); }
  std::vector<StoredEntry>::const_iterator end() const noexcept { return entries_.end(); }

private:
  const unsigned char* pairs_ = nullptr;
  std::uint64_t seed_ = 0;
  std::uint32_t buckets_ = 0;
  std::vector<StoredEntry> entries_; // by slot
};

// The table linked in by fw_embed_assets(), checked on first use; fails only when the
// linked blob is malformed. Defined in the library that fw_embed_assets() makes.
Result<const AssetTable*> embedded_assets();

// Decodes one stored stream, feeding it in steps of at most 4096 bytes into a buffer that
// starts at the stored size and grows. Nothing when the stream is not one whole brotli
// stream.
std::optional<std::string> decompress_asset(std::string_view stored);

struct AssetResponse {
  int status = 200;
  std::string body;
  std::string content_type;
};

// Answers a web view request for url on origin ("<scheme>://localhost"): query and fragment
// ignored, unknown paths fall back to "<path>.html", "<path>/index.html", then "/index.html".
// Nothing only when not even "/index.html" can be served.
std::optional<AssetResponse> answer_asset_request(const AssetTable& table, std::string_view url,
                                                  std::string_view origin);

// "%XY" with two hex digits becomes that byte; anything else is kept as written.
std::string percent_decode(std::string_view text);

// The type for the requested path: by the bytes' signature (not for ".svg" paths, and not
// when the signature says text/plain), else by the path's extension, else "text/html".
std::string content_type_for(std::string_view path, std::string_view bytes);

} // namespace framework

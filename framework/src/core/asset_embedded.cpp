// Compiled into the library that fw_embed_assets() makes, beside the blob it embeds: a
// program that links no blob never references the blob's symbols.
#include "framework/assets.h"

#include <cstdint>

namespace framework {

Result<const AssetTable*> embedded_assets() {
  // Two symbols, not one array: their distance is taken on addresses.
  static const Result<AssetTable> table = AssetTable::open(
      fw_embedded_assets_start, reinterpret_cast<std::uintptr_t>(fw_embedded_assets_end) -
                                    reinterpret_cast<std::uintptr_t>(fw_embedded_assets_start));
  if (!table) return error(table.error());
  return &table.value();
}

} // namespace framework

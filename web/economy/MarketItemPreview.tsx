import type { MarketItem } from "./market";

/** The item's picture, else a tile with its first letter. */
export function MarketItemPreview({ item, size = 48 }: { item: MarketItem; size?: number }) {
  return item.preview_url ? (
    <img className="tv-market-preview" src={item.preview_url} alt="" width={size} height={size} />
  ) : (
    <span className="tv-market-preview" style={{ width: size, height: size }} aria-hidden="true">
      {[...item.title][0] ?? "◎"}
    </span>
  );
}

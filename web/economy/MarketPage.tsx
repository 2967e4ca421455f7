// The home page's market tab: the items, newest or most popular first.
import { useEffect, useState } from "react";
import { useMarketNavStore } from "@shell/navigation/layoutStores";
import { listMarketItems, type MarketItem } from "./market";
import { MarketItemPreview } from "./MarketItemPreview";

const SORTS = [
  { id: "popular", label: "Популярные" },
  { id: "new", label: "Новые" },
  { id: "price_asc", label: "Дешевле" },
  { id: "price_desc", label: "Дороже" },
];

export function MarketPage() {
  const sell = useMarketNavStore((s) => s.sell);
  const [sort, setSort] = useState("popular");
  const [items, setItems] = useState<MarketItem[] | null>(null);

  useEffect(() => {
    let live = true;
    setItems(null);
    listMarketItems({ sort })
      .then((r) => live && setItems(r.items))
      .catch(() => live && setItems([]));
    return () => {
      live = false;
    };
  }, [sort]);

  return (
    <section className="tv-market" data-testid="market-page">
      <div className="tv-tabs">
        {SORTS.map((s) => (
          <button
            key={s.id}
            type="button"
            className={`tv-tab${sort === s.id ? " tv-tab-on" : ""}`}
            onClick={() => setSort(s.id)}
          >
            {s.label}
          </button>
        ))}
      </div>
      {sell && <p className="tv-muted">Продажа своих работ в этой версии недоступна.</p>}
      {items === null ? (
        <p className="tv-muted">Загрузка…</p>
      ) : items.length === 0 ? (
        <p className="tv-muted">Пока здесь пусто.</p>
      ) : (
        <ul className="tv-market-grid">
          {items.map((item) => (
            <li key={item.id} className="tv-card tv-market-item">
              <MarketItemPreview item={item} size={64} />
              <strong>{item.title}</strong>
              {item.author && <span className="tv-muted">{item.author}</span>}
              <span className="tv-accent">{`${item.price_tokens} ◎`}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

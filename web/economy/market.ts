// The market's item list.
import { api } from "@shell/session/api";

export interface MarketItem {
  id: string;
  title: string;
  kind?: string;
  price_tokens: number;
  preview_url?: string | null;
  author?: string | null;
  description?: string | null;
  [field: string]: unknown;
}

export async function listMarketItems(
  q: { kind?: string; sort?: string; q?: string } = {},
): Promise<{
  items: MarketItem[];
}> {
  const params = new URLSearchParams();
  if (q.kind) params.set("kind", q.kind);
  if (q.sort) params.set("sort", q.sort);
  if (q.q) params.set("q", q.q);
  const query = params.toString();
  const answer = await api.get<{ items?: MarketItem[] }>(
    `/api/v1/pro-market/items${query ? `?${query}` : ""}`,
  );
  return { items: Array.isArray(answer?.items) ? answer.items : [] };
}

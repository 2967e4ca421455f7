/** The map without one key; the same object when the key is absent. */
export function withoutKey<V>(map: Readonly<Record<string, V>>, key: string): Record<string, V> {
  if (!(key in map)) return map as Record<string, V>;
  return Object.fromEntries(Object.entries(map).filter(([k]) => k !== key));
}

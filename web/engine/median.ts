/** The middle of the finite values; the rounded mean of the two middle ones for an even count. */
export function median(values: readonly number[]): number | null {
  const xs = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (xs.length === 0) return null;
  const mid = Math.floor(xs.length / 2);
  if (xs.length % 2 === 1) return xs[mid] as number;
  return Math.round(((xs[mid - 1] as number) + (xs[mid] as number)) / 2);
}

/** start plus the counts whose ids are not excluded. */
export function sumCountsExcept(
  counts: Readonly<Record<string, number>>,
  excluded: Iterable<string>,
  start = 0,
): number {
  const skip = new Set(excluded);
  let sum = start;
  for (const [id, n] of Object.entries(counts)) if (!skip.has(id) && n > 0) sum += n;
  return sum;
}

// Polling a status while it says to go on. The next poll is scheduled only after the last
// one has answered, so a slow host never has two status calls of ours at once.

export interface PollOptions<T> {
  intervalMs: number;
  poll: () => Promise<T>;
  /** Whether to poll again after this answer. */
  again: (answer: T) => boolean;
}

export function startPolling<T>({ intervalMs, poll, again }: PollOptions<T>): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const schedule = () => {
    timer = setTimeout(() => {
      timer = null;
      poll().then(
        (answer) => {
          if (!stopped && again(answer)) schedule();
        },
        () => {
          if (!stopped) schedule();
        },
      );
    }, intervalMs);
  };
  schedule();
  return () => {
    stopped = true;
    if (timer !== null) clearTimeout(timer);
  };
}

// Browser storage that may be missing or may throw (private modes, quotas, sandboxed pages):
// every reader here treats a failure as "absent", every writer ignores it.
import type { PersistStorage, StorageValue } from "zustand/middleware";

export function localStore(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

export function readStored(key: string): string | null {
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** True when the value reached storage. */
export function writeStored(key: string, value: string): boolean {
  try {
    const s = localStore();
    if (!s) return false;
    s.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeStored(key: string): void {
  try {
    localStore()?.removeItem(key);
  } catch {
    // nothing to do: the key stays, readers cope
  }
}

/** JSON text of a persisted store's {state, version}; unreadable text counts as absent. */
export function readPersisted<S>(key: string): StorageValue<S> | null {
  const text = readStored(key);
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as unknown;
    if (value === null || typeof value !== "object") return null;
    return value as StorageValue<S>;
  } catch {
    return null;
  }
}

/** The persist middleware's storage, with the failure rules above. */
export function persistStorage<S>(): PersistStorage<S> {
  return {
    getItem: (name) => readPersisted<S>(name),
    setItem: (name, value) => {
      writeStored(name, JSON.stringify(value));
    },
    removeItem: (name) => removeStored(name),
  };
}

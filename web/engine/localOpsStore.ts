// The local database of local-only operations (the assistant's questions and answers), so
// that they are still in their channel after a restart. They never leave the device; each
// user of the device sees only their own. Without IndexedDB they live as long as the page.
import type { ChatOp } from "./opTypes";

const DB_NAME = "tv-local-ops";
const STORE = "ops";
const BY_CONVERSATION = "conv";

interface StoredOp {
  key: string;
  conv: string;
  op: ChatOp;
}

let opened: Promise<IDBDatabase | null> | null = null;

function openDb(): Promise<IDBDatabase | null> {
  opened ??= new Promise((resolve) => {
    if (typeof indexedDB === "undefined") {
      resolve(null);
      return;
    }
    try {
      const req = indexedDB.open(DB_NAME, 1);
      req.onupgradeneeded = () => {
        const store = req.result.createObjectStore(STORE, { keyPath: "key" });
        store.createIndex(BY_CONVERSATION, "conv");
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => resolve(null);
      req.onblocked = () => resolve(null);
    } catch {
      resolve(null);
    }
  });
  return opened;
}

const conversationKey = (userId: string, ch: string) => `${userId}|${ch}`;

export async function saveLocalOp(userId: string, op: ChatOp): Promise<void> {
  const db = await openDb();
  if (!db) return;
  // Only a message's latest edit counts, so each edit replaces the one stored before it: a
  // streamed answer keeps two records, not one per streaming step.
  const record: StoredOp = {
    key: `${conversationKey(userId, op.ch)}|${op.origin}|${op.kind}|${op.id}`,
    conv: conversationKey(userId, op.ch),
    op,
  };
  await new Promise<void>((resolve) => {
    try {
      const tx = db.transaction(STORE, "readwrite");
      tx.objectStore(STORE).put(record);
      tx.oncomplete = () => resolve();
      tx.onerror = () => resolve();
      tx.onabort = () => resolve();
    } catch {
      resolve();
    }
  });
}

/** The stored local-only operations of one user in one conversation; none on any failure. */
export async function loadLocalOps(userId: string, ch: string): Promise<ChatOp[]> {
  const db = await openDb();
  if (!db) return [];
  return new Promise((resolve) => {
    try {
      const req = db
        .transaction(STORE, "readonly")
        .objectStore(STORE)
        .index(BY_CONVERSATION)
        .getAll(conversationKey(userId, ch));
      req.onsuccess = () =>
        resolve(
          (req.result as StoredOp[])
            .map((r) => r.op)
            .filter((op) => op && op.ch === ch && op.local === true),
        );
      req.onerror = () => resolve([]);
    } catch {
      resolve([]);
    }
  });
}

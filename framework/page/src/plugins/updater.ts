// Signed self-update: the host checks its configured endpoints and verifies every package.
import { Channel, invoke } from "../core";

export interface UpdateMetadata {
  /** The host's handle for the offered release. */
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
  rawJson?: Record<string, unknown>;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | undefined;
  readonly body: string | undefined;
  readonly rawJson: Record<string, unknown>;

  constructor(m: UpdateMetadata) {
    this.rid = m.rid;
    this.currentVersion = m.currentVersion;
    this.version = m.version;
    this.date = m.date ?? undefined;
    this.body = m.body ?? undefined;
    this.rawJson = m.rawJson ?? {};
  }

  /** Resolves once the package is verified and installed; onEvent sees the download. */
  async downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    const channel = new Channel<DownloadEvent>(onEvent ?? (() => undefined));
    try {
      await invoke("plugin:updater|download_and_install", { rid: this.rid, onEvent: channel });
    } finally {
      channel.close();
    }
  }

  /** Releases the host's handle. */
  async close(): Promise<void> {
    await invoke("plugin:resources|close", { rid: this.rid });
  }
}

/** null when no newer release is offered. */
export async function check(): Promise<Update | null> {
  const m = await invoke<UpdateMetadata | null>("plugin:updater|check", {});
  return m ? new Update(m) : null;
}

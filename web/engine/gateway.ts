// The gateway WebSocket client: frames {op, t, d}; hello (10) gives the heartbeat interval,
// identify (2) signs on with the access token, heartbeats (1) are acknowledged (11), events
// arrive as dispatches (0), and the server reports session faults with op 40.
export const OP_DISPATCH = 0;
export const OP_HEARTBEAT = 1;
export const OP_IDENTIFY = 2;
export const OP_HELLO = 10;
export const OP_HEARTBEAT_ACK = 11;
export const OP_FAULT = 40;

export const FAULT_TOKEN_EXPIRED = 4001;
export const FAULT_TOKEN_INVALID = 4002;
export const FAULT_SESSION_REVOKED = 4005;

export interface GatewayFrame {
  op: number;
  t?: string | null;
  d?: unknown;
}

export type GatewayStatus = "online" | "connecting" | "reconnecting" | "offline";

export interface GatewayHandlers {
  onDispatch?(t: string, d: unknown): void;
  onStatus?(status: GatewayStatus): void;
  onLatency?(ms: number): void;
  /** Faults 4001 and 4002: the token must be renewed. */
  onTokenExpired?(): void;
  /** Fault 4005: the server ended the session for good. */
  onAuthRevoked?(message: string): void;
  /** Before each reconnection after a lost link: the URL to connect to. */
  resolveUrl?(): Promise<string>;
  identifyExtra?(): Record<string, unknown>;
}

const BACKOFF_MS = [1000, 2000, 4000, 8000, 15000, 30000];

export class GatewayClient {
  #handlers: GatewayHandlers;
  #ws: WebSocket | null = null;
  #url = "";
  #token = "";
  #closing = true;
  #connecting = false;
  #attempt = 0;
  #beatTimer: ReturnType<typeof setInterval> | undefined;
  #retryTimer: ReturnType<typeof setTimeout> | undefined;
  #beatSentAt = 0;
  #wakeInstalled = false;

  constructor(handlers: GatewayHandlers = {}) {
    this.#handlers = handlers;
  }

  get connected(): boolean {
    return this.#ws?.readyState === WebSocket.OPEN;
  }

  get url(): string {
    return this.#url;
  }

  connect(url: string, token: string): void {
    this.#url = url;
    this.#token = token;
    this.#closing = false;
    this.#attempt = 0;
    this.#clearTimers();
    this.#installWake();
    this.#open("connecting");
  }

  disconnect(): void {
    this.#closing = true;
    this.#clearTimers();
    const ws = this.#ws;
    this.#ws = null;
    this.#connecting = false;
    if (ws) {
      ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null;
      try {
        ws.close(1000);
      } catch {
        // already closed
      }
    }
    this.#handlers.onStatus?.("offline");
  }

  send(frame: GatewayFrame): boolean {
    const ws = this.#ws;
    if (!ws || ws.readyState !== WebSocket.OPEN) return false;
    ws.send(JSON.stringify(frame));
    return true;
  }

  /** Network or focus came back: check an open link at once, reopen a closed one. */
  wake(): void {
    if (this.#closing) return;
    if (this.connected) {
      this.#beat();
    } else if (!this.#connecting) {
      this.#attempt = 0;
      clearTimeout(this.#retryTimer);
      void this.#reconnect();
    }
  }

  #open(status: GatewayStatus): void {
    this.#handlers.onStatus?.(status);
    this.#connecting = true;
    let ws: WebSocket;
    try {
      ws = new WebSocket(this.#url);
    } catch {
      this.#connecting = false;
      this.#scheduleReconnect();
      return;
    }
    this.#ws = ws;
    ws.onmessage = (e) => this.#receive(e.data);
    ws.onclose = () => {
      if (this.#ws !== ws) return;
      this.#ws = null;
      this.#connecting = false;
      clearInterval(this.#beatTimer);
      if (!this.#closing) this.#scheduleReconnect();
    };
  }

  #receive(data: unknown): void {
    let frame: GatewayFrame;
    try {
      frame = JSON.parse(String(data)) as GatewayFrame;
    } catch {
      return;
    }
    const d = (frame.d ?? {}) as Record<string, unknown>;
    switch (frame.op) {
      case OP_HELLO: {
        const interval = Number(d.heartbeat_interval);
        clearInterval(this.#beatTimer);
        if (Number.isFinite(interval) && interval > 0) {
          this.#beatTimer = setInterval(() => this.#beat(), interval);
        }
        this.send({
          op: OP_IDENTIFY,
          d: { token: this.#token, ...(this.#handlers.identifyExtra?.() ?? {}) },
        });
        break;
      }
      case OP_HEARTBEAT_ACK:
        if (this.#beatSentAt > 0) this.#handlers.onLatency?.(performance.now() - this.#beatSentAt);
        this.#beatSentAt = 0;
        break;
      case OP_DISPATCH:
        if (frame.t === "READY") {
          this.#connecting = false;
          this.#attempt = 0;
          this.#handlers.onStatus?.("online");
        }
        if (typeof frame.t === "string") this.#handlers.onDispatch?.(frame.t, frame.d);
        break;
      case OP_FAULT:
        this.#fault(Number(d.code), typeof d.message === "string" ? d.message : undefined);
        break;
      default:
        break;
    }
  }

  #fault(code: number, message: string | undefined): void {
    if (code === FAULT_TOKEN_EXPIRED || code === FAULT_TOKEN_INVALID) {
      if (!this.#closing) this.#handlers.onTokenExpired?.();
    } else if (code === FAULT_SESSION_REVOKED) {
      this.disconnect();
      this.#handlers.onAuthRevoked?.(message ?? "Session revoked");
    }
  }

  #beat(): void {
    this.#beatSentAt = performance.now();
    this.send({ op: OP_HEARTBEAT, d: null });
  }

  #scheduleReconnect(): void {
    if (this.#closing) return;
    this.#handlers.onStatus?.("reconnecting");
    const delay = BACKOFF_MS[Math.min(this.#attempt, BACKOFF_MS.length - 1)] ?? 30000;
    this.#attempt++;
    clearTimeout(this.#retryTimer);
    this.#retryTimer = setTimeout(() => void this.#reconnect(), delay);
  }

  async #reconnect(): Promise<void> {
    if (this.#closing || this.#connecting) return;
    this.#connecting = true;
    try {
      if (this.#handlers.resolveUrl) this.#url = await this.#handlers.resolveUrl();
    } catch {
      // keep the last URL
    }
    this.#connecting = false;
    if (this.#closing) return;
    this.#open("reconnecting");
  }

  #clearTimers(): void {
    clearInterval(this.#beatTimer);
    clearTimeout(this.#retryTimer);
  }

  #installWake(): void {
    if (this.#wakeInstalled || typeof window === "undefined") return;
    this.#wakeInstalled = true;
    const wake = () => this.wake();
    window.addEventListener("online", wake);
    window.addEventListener("tv-network-changed", wake);
    window.addEventListener("focus", wake);
    document.addEventListener("visibilitychange", () => {
      if (document.visibilityState === "visible") wake();
    });
    const connection = (navigator as Navigator & { connection?: EventTarget }).connection;
    connection?.addEventListener?.("change", wake);
  }
}

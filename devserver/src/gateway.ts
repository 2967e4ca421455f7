import type { IncomingMessage } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocket, WebSocketServer } from "ws";
import type { AuthService } from "./auth.js";
import type { Data } from "./data.js";
import { publicUser, selfUser } from "./data.js";
import { isAllowedOrigin } from "./http.js";
import { randomToken } from "./security.js";

export const OP = {
  DISPATCH: 0,
  HEARTBEAT: 1,
  IDENTIFY: 2,
  HELLO: 10,
  HEARTBEAT_ACK: 11,
  FAULT: 40,
} as const;

export const FAULT = {
  TOKEN_EXPIRED: 4001,
  NOT_AUTHENTICATED: 4002,
  SESSION_REVOKED: 4005,
} as const;

const FAULT_TEXT: Record<number, string> = {
  4001: "Token expired",
  4002: "Not authenticated",
  4005: "Session revoked",
};

// A fault frame is followed by a close after this pause, so the frame is read first.
const FAULT_CLOSE_MS = 100;
const PING_MS = 30_000;

interface Conn {
  id: string;
  ws: WebSocket;
  userId: string | null;
  sessionId: string | null;
  seq: number;
  expiryTimer: NodeJS.Timeout | null;
  closing: boolean;
  alive: boolean;
}

/** Who is in which voice room; a room is a guild voice channel or "call:" + a DM id. */
export interface VoiceStateRecord {
  user_id: string;
  channel_id: string;
  guild_id: string | null;
  muted: boolean;
  deafened: boolean;
  streaming: boolean;
  camera: boolean;
}

interface HeldVoiceState extends VoiceStateRecord {
  /** The link that joined: the state ends with it. */
  connId: string;
}

export interface GatewayOptions {
  heartbeatMs: number;
  expiry: boolean;
}

/** The gateway WebSocket: frames {op, t, d}, hello, heartbeats, identify, dispatches and faults. */
export class Gateway {
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  private readonly conns = new Map<string, Conn>();
  private readonly voice = new Map<string, HeldVoiceState>();
  private readonly pinger: NodeJS.Timeout;

  constructor(
    private readonly auth: AuthService,
    private readonly data: Data,
    private readonly opts: GatewayOptions,
  ) {
    // Dead TCP peers never send a close; a missed pong ends them.
    this.pinger = setInterval(() => {
      for (const c of this.conns.values()) {
        if (!c.alive) c.ws.terminate();
        else {
          c.alive = false;
          c.ws.ping();
        }
      }
    }, PING_MS);
    this.pinger.unref();
  }

  handleUpgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    const origin = req.headers.origin;
    // Browsers always send Origin; only the program's page and local test pages may connect.
    if (origin !== undefined && !isAllowedOrigin(origin)) {
      socket.end("HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    this.wss.handleUpgrade(req, socket, head, (ws) => this.accept(ws));
  }

  private accept(ws: WebSocket): void {
    const c: Conn = {
      id: randomToken(9),
      ws,
      userId: null,
      sessionId: null,
      seq: 0,
      expiryTimer: null,
      closing: false,
      alive: true,
    };
    this.conns.set(c.id, c);
    ws.on("pong", () => (c.alive = true));
    ws.on("message", (raw, isBinary) => this.onFrame(c, isBinary ? null : raw.toString()));
    ws.on("close", () => this.drop(c));
    ws.on("error", () => this.drop(c));
    this.send(c, { op: OP.HELLO, t: null, d: { heartbeat_interval: this.opts.heartbeatMs } });
  }

  private drop(c: Conn): void {
    if (!this.conns.delete(c.id)) return;
    if (c.expiryTimer) clearTimeout(c.expiryTimer);
    if (c.userId && this.voice.get(c.userId)?.connId === c.id) this.leaveVoice(c.userId);
    if (c.userId && !this.online(c.userId)) this.presence(c.userId, "offline");
  }

  private send(c: Conn, frame: { op: number; t: string | null; d: unknown; s?: number | null }): void {
    if (c.ws.readyState === WebSocket.OPEN) c.ws.send(JSON.stringify(frame));
  }

  private onFrame(c: Conn, text: string | null): void {
    c.alive = true;
    if (c.closing || text === null) return;
    let frame: { op?: unknown; d?: unknown };
    try {
      frame = JSON.parse(text);
    } catch {
      return;
    }
    if (!frame || typeof frame !== "object") return;
    switch (frame.op) {
      case OP.HEARTBEAT:
        this.send(c, { op: OP.HEARTBEAT_ACK, t: null, d: null });
        return;
      case OP.IDENTIFY:
        this.identify(c, frame.d);
        return;
      case OP.DISPATCH:
        if (!c.userId) return this.fault(c, FAULT.NOT_AUTHENTICATED);
        if ((frame as { t?: unknown }).t === "VOICE_STATE_UPDATE") this.voiceUpdate(c, c.userId, frame.d);
        return;
      default:
        // Everything else needs a signed-on link; other ops are not served here.
        if (!c.userId) this.fault(c, FAULT.NOT_AUTHENTICATED);
    }
  }

  private identify(c: Conn, d: unknown): void {
    const token = d && typeof d === "object" ? (d as { token?: unknown }).token : undefined;
    if (typeof token !== "string" || !token) return this.fault(c, FAULT.NOT_AUTHENTICATED);
    const check = this.auth.checkAccess(token.replace(/^Bearer\s+/i, ""));
    if (!check.ok) {
      const code =
        check.reason === "expired" ? FAULT.TOKEN_EXPIRED : check.reason === "revoked" ? FAULT.SESSION_REVOKED : FAULT.NOT_AUTHENTICATED;
      return this.fault(c, code);
    }
    const wasOnline = this.online(check.user.id);
    c.userId = check.user.id;
    c.sessionId = check.sessionId;
    if (c.expiryTimer) clearTimeout(c.expiryTimer);
    if (this.opts.expiry) {
      const ms = Math.max(0, check.exp * 1000 - Date.now());
      c.expiryTimer = setTimeout(() => this.fault(c, FAULT.TOKEN_EXPIRED), ms);
      c.expiryTimer.unref();
    }
    const contacts = this.data.contacts(check.user.id);
    this.dispatchTo(c, "READY", {
      v: 1,
      session_id: c.id,
      user: selfUser(check.user),
      guilds: this.data.readyGuilds(check.user.id),
      dms: this.data.dmsOf(check.user.id),
      users: contacts.map((id) => this.data.user(id)).filter((u) => !!u).map((u) => publicUser(u!)),
      presences: contacts.map((id) => ({ user_id: id, status: this.online(id) ? "online" : "offline" })),
      voice_states: this.voiceStatesFor(check.user.id),
      heartbeat_interval: this.opts.heartbeatMs,
    });
    if (!wasOnline) this.presence(check.user.id, "online");
  }

  private online(userId: string): boolean {
    for (const c of this.conns.values()) if (c.userId === userId && !c.closing) return true;
    return false;
  }

  private presence(userId: string, status: string): void {
    this.dispatch(this.data.contacts(userId), "PRESENCE_UPDATE", { user_id: userId, status });
  }

  private dispatchTo(c: Conn, t: string, d: unknown): void {
    c.seq += 1;
    this.send(c, { op: OP.DISPATCH, t, s: c.seq, d });
  }

  /** Sends event t to every signed-on link of these users (except one link, when given). */
  dispatch(userIds: Iterable<string>, t: string, d: unknown, exceptSessionId?: string): number {
    const set = new Set(userIds);
    let n = 0;
    for (const c of this.conns.values()) {
      if (c.userId && !c.closing && set.has(c.userId) && c.sessionId !== exceptSessionId) {
        this.dispatchTo(c, t, d);
        n++;
      }
    }
    return n;
  }

  /** The members who may see a voice room, or null when this user may not be in it. */
  private voiceAudience(userId: string, channelId: string): { guildId: string | null; audience: string[] } | null {
    if (channelId.startsWith("call:")) {
      const dm = this.data.channelRow(channelId.slice(5));
      if (!dm || dm.guild_id) return null;
      const audience = this.data.dmMemberIds(dm.id);
      return audience.includes(userId) ? { guildId: null, audience } : null;
    }
    const ch = this.data.channelRow(channelId);
    if (!ch || ch.type !== "voice" || !ch.guild_id || !this.data.isMember(ch.guild_id, userId)) return null;
    return { guildId: ch.guild_id, audience: this.data.memberIds(ch.guild_id) };
  }

  /** A client's own voice state: a room joins (leaving any other), no room leaves. */
  private voiceUpdate(c: Conn, userId: string, d: unknown): void {
    const o = d && typeof d === "object" ? (d as Record<string, unknown>) : {};
    const channelId = typeof o.channel_id === "string" && o.channel_id ? o.channel_id : null;
    if (!channelId) {
      if (this.voice.has(userId)) this.leaveVoice(userId);
      return;
    }
    const room = this.voiceAudience(userId, channelId);
    // A room the user may not enter is refused: the others never see them there.
    if (!room) return;
    const prev = this.voice.get(userId);
    if (prev && prev.channel_id !== channelId) this.leaveVoice(userId);
    const state: HeldVoiceState = {
      connId: c.id,
      user_id: userId,
      channel_id: channelId,
      guild_id: room.guildId,
      muted: o.muted === true,
      deafened: o.deafened === true,
      streaming: o.streaming === true,
      camera: o.camera === true,
    };
    this.voice.set(userId, state);
    this.dispatch(room.audience, "VOICE_STATE_UPDATE", publicVoiceState(state));
  }

  private leaveVoice(userId: string): void {
    const prev = this.voice.get(userId);
    if (!prev) return;
    this.voice.delete(userId);
    const room = this.voiceAudience(userId, prev.channel_id);
    const audience = room?.audience ?? [userId];
    this.dispatch(audience, "VOICE_STATE_UPDATE", { user_id: userId, channel_id: null, guild_id: prev.guild_id });
  }

  /** The voice states of every room this user may see, for READY. */
  voiceStatesFor(userId: string): VoiceStateRecord[] {
    return [...this.voice.values()]
      .filter((v) => this.voiceAudience(userId, v.channel_id) !== null)
      .map(publicVoiceState);
  }

  /** Fault frame {op 40, d {code, message}}, then the server closes the link. */
  private fault(c: Conn, code: number, message?: string): void {
    if (c.closing) return;
    c.closing = true;
    if (c.expiryTimer) clearTimeout(c.expiryTimer);
    this.send(c, { op: OP.FAULT, t: null, d: { code, message: message ?? FAULT_TEXT[code] ?? "Fault" } });
    setTimeout(() => {
      if (c.ws.readyState === WebSocket.OPEN) c.ws.close(1000, `fault ${code}`);
    }, FAULT_CLOSE_MS).unref();
  }

  faultUser(userId: string, code: number, message?: string): number {
    let n = 0;
    for (const c of [...this.conns.values()]) {
      if (c.userId === userId && !c.closing) {
        this.fault(c, code, message);
        n++;
      }
    }
    return n;
  }

  faultSessions(sessionIds: string[], code: number): number {
    const set = new Set(sessionIds);
    let n = 0;
    for (const c of [...this.conns.values()]) {
      if (c.sessionId && set.has(c.sessionId) && !c.closing) {
        this.fault(c, code);
        n++;
      }
    }
    return n;
  }

  connections() {
    return [...this.conns.values()].map((c) => ({ id: c.id, user_id: c.userId, identified: !!c.userId, closing: c.closing }));
  }

  closeAll(): void {
    for (const c of [...this.conns.values()]) c.ws.terminate();
    this.conns.clear();
    this.voice.clear();
  }

  shutdown(): void {
    clearInterval(this.pinger);
    this.closeAll();
    this.wss.close();
  }
}

function publicVoiceState(v: HeldVoiceState): VoiceStateRecord {
  const { connId: _conn, ...rest } = v;
  return rest;
}

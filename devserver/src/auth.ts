import type { DB } from "./db.js";
import { newId } from "./db.js";
import { HttpError } from "./http.js";
import { hashPassword, randomToken, tokenHash, TokenSigner, verifyPassword } from "./security.js";

export interface UserRow {
  id: string;
  email: string;
  username: string;
  display_name: string;
  password_hash: string | null;
  avatar_url: string | null;
  provider: string | null;
  referral_code: string;
  steam_linked: number;
  is_bot: number;
  created_at: number;
}

export interface SignInAnswer {
  access_token: string;
  refresh_token: string;
  user_id: string;
  username: string;
  tovrin_token: string;
}

export type AccessCheck =
  | { ok: true; user: UserRow; sessionId: string; exp: number }
  | { ok: false; reason: "expired" | "invalid" | "revoked" };

export const PASSWORD_MIN = 8;
const LOGIN_CODE_TTL_MS = 5 * 60 * 1000;
const USERNAME_RE = /^[A-Za-z0-9_.-]{3,32}$/;
const EMAIL_RE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function newReferralCode(): string {
  const abc = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  let s = "";
  for (const b of Buffer.from(randomToken(8), "base64url")) s += abc[b % abc.length];
  return s;
}

/** Accounts, sessions and tokens. Revoking sessions calls onRevoke so live gateway links end. */
export class AuthService {
  accessTtlSec: number;

  constructor(
    private readonly db: DB,
    private readonly signer: TokenSigner,
    accessTtlSec: number,
    private readonly refreshTtlSec: number,
    private readonly onRevoke: (sessionIds: string[]) => void,
  ) {
    this.accessTtlSec = accessTtlSec;
  }

  userById(id: string): UserRow | undefined {
    return this.db.prepare("SELECT * FROM users WHERE id = ?").get(id) as UserRow | undefined;
  }

  /** The sign-in field takes an e-mail address or a nickname, in any letter case. */
  userByLogin(login: string): UserRow | undefined {
    return this.db.prepare("SELECT * FROM users WHERE email = ? OR username = ?").get(login, login) as
      | UserRow
      | undefined;
  }

  async createUser(input: {
    email: string;
    username: string;
    password: string | null;
    displayName?: string;
    provider?: string;
    id?: string;
    referralCode?: string;
  }): Promise<UserRow> {
    const email = input.email.trim();
    const username = input.username.trim();
    if (!EMAIL_RE.test(email) || email.length > 254) throw new HttpError(422, "Некорректный e-mail");
    if (!USERNAME_RE.test(username)) {
      throw new HttpError(422, "Ник: от 3 до 32 символов, латинские буквы, цифры, «_», «.» и «-»");
    }
    if (input.password !== null && input.password.length < PASSWORD_MIN) {
      throw new HttpError(422, `Пароль должен быть не короче ${PASSWORD_MIN} символов`);
    }
    if (this.db.prepare("SELECT 1 FROM users WHERE email = ?").get(email)) {
      throw new HttpError(409, "Этот e-mail уже зарегистрирован");
    }
    if (this.db.prepare("SELECT 1 FROM users WHERE username = ?").get(username)) {
      throw new HttpError(409, "Этот ник уже занят");
    }
    const hash = input.password === null ? null : await hashPassword(input.password);
    const row: UserRow = {
      id: input.id ?? newId(),
      email,
      username,
      display_name: (input.displayName ?? "").trim() || username,
      password_hash: hash,
      avatar_url: null,
      provider: input.provider ?? null,
      referral_code: input.referralCode ?? newReferralCode(),
      steam_linked: 0,
      is_bot: 0,
      created_at: Date.now(),
    };
    this.insertUser(row);
    return row;
  }

  insertUser(row: UserRow): void {
    this.db
      .prepare(
        `INSERT INTO users (id, email, username, display_name, password_hash, avatar_url, provider,
           referral_code, steam_linked, is_bot, created_at)
         VALUES (@id, @email, @username, @display_name, @password_hash, @avatar_url, @provider,
           @referral_code, @steam_linked, @is_bot, @created_at)`,
      )
      .run(row);
  }

  async checkPassword(login: string, password: string): Promise<UserRow | null> {
    const user = this.userByLogin(login);
    const ok = await verifyPassword(password, user?.password_hash ?? null);
    return ok && user ? user : null;
  }

  async setPassword(userId: string, password: string): Promise<void> {
    if (password.length < PASSWORD_MIN) {
      throw new HttpError(422, `Пароль должен быть не короче ${PASSWORD_MIN} символов`);
    }
    const hash = await hashPassword(password);
    this.db.prepare("UPDATE users SET password_hash = ? WHERE id = ?").run(hash, userId);
  }

  private issueAccess(userId: string, sessionId: string): string {
    const now = Date.now();
    // Whole seconds, rounded up: a token never lives shorter than the configured lifetime.
    return this.signer.sign({
      sub: userId,
      sid: sessionId,
      typ: "access",
      iat: Math.floor(now / 1000),
      exp: Math.ceil(now / 1000 + this.accessTtlSec),
      jti: randomToken(9),
    });
  }

  private issueRefresh(sessionId: string): string {
    const token = randomToken(32);
    const now = Date.now();
    this.db
      .prepare("INSERT INTO refresh_tokens (token_hash, session_id, created_at, expires_at) VALUES (?, ?, ?, ?)")
      .run(tokenHash(token), sessionId, now, now + this.refreshTtlSec * 1000);
    return token;
  }

  createSession(user: UserRow, app: string | null): SignInAnswer {
    const sessionId = newId();
    const tovrin = randomToken(32);
    this.db
      .prepare("INSERT INTO sessions (id, user_id, tovrin_token_hash, app, created_at) VALUES (?, ?, ?, ?, ?)")
      .run(sessionId, user.id, tokenHash(tovrin), app, Date.now());
    return {
      access_token: this.issueAccess(user.id, sessionId),
      refresh_token: this.issueRefresh(sessionId),
      user_id: user.id,
      username: user.username,
      tovrin_token: tovrin,
    };
  }

  /** One use per refresh token: a spent or revoked one is refused with 401. */
  refresh(refreshToken: string, tovrinToken: string | undefined): Omit<SignInAnswer, "tovrin_token"> {
    const now = Date.now();
    const tx = this.db.transaction(() => {
      const row = this.db
        .prepare(
          `SELECT r.session_id, r.expires_at, r.used_at, s.user_id, s.revoked_at, s.tovrin_token_hash
           FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?`,
        )
        .get(tokenHash(refreshToken)) as
        | {
            session_id: string;
            expires_at: number;
            used_at: number | null;
            user_id: string;
            revoked_at: number | null;
            tovrin_token_hash: string;
          }
        | undefined;
      if (!row) throw new HttpError(401, "Invalid refresh token");
      if (row.revoked_at !== null) throw new HttpError(401, "Session revoked");
      if (row.used_at !== null) throw new HttpError(401, "Refresh token already used");
      if (row.expires_at <= now) throw new HttpError(401, "Refresh token expired");
      if (tovrinToken !== undefined && tokenHash(tovrinToken) !== row.tovrin_token_hash) {
        throw new HttpError(401, "Tovrin token does not match the session");
      }
      const user = this.userById(row.user_id);
      if (!user) throw new HttpError(401, "Invalid refresh token");
      this.db.prepare("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?").run(now, tokenHash(refreshToken));
      return {
        access_token: this.issueAccess(user.id, row.session_id),
        refresh_token: this.issueRefresh(row.session_id),
        user_id: user.id,
        username: user.username,
      };
    });
    return tx.immediate();
  }

  checkAccess(token: string): AccessCheck {
    const v = this.signer.verify(token, "access");
    if (!v.ok) return { ok: false, reason: v.reason === "expired" ? "expired" : "invalid" };
    const s = this.db.prepare("SELECT user_id, revoked_at FROM sessions WHERE id = ?").get(v.claims.sid) as
      | { user_id: string; revoked_at: number | null }
      | undefined;
    if (!s || s.user_id !== v.claims.sub) return { ok: false, reason: "invalid" };
    if (s.revoked_at !== null) return { ok: false, reason: "revoked" };
    const user = this.userById(v.claims.sub);
    if (!user) return { ok: false, reason: "invalid" };
    return { ok: true, user, sessionId: v.claims.sid, exp: v.claims.exp };
  }

  /** The bearer of a request, or null when it carries none. A bad bearer is a 401. */
  bearer(authorization: string | undefined): { user: UserRow; sessionId: string } | null {
    if (!authorization) return null;
    const m = /^Bearer\s+(\S+)\s*$/i.exec(authorization);
    if (!m) throw unauthorized("Invalid authorization header");
    const c = this.checkAccess(m[1]);
    if (!c.ok) {
      throw unauthorized(c.reason === "expired" ? "Token expired" : c.reason === "revoked" ? "Session revoked" : "Invalid token");
    }
    return { user: c.user, sessionId: c.sessionId };
  }

  require(authorization: string | undefined): { user: UserRow; sessionId: string } {
    const b = this.bearer(authorization);
    if (!b) throw unauthorized("Not authenticated");
    return b;
  }

  sessionByRefresh(refreshToken: string): { id: string; user_id: string } | undefined {
    return this.db
      .prepare("SELECT s.id, s.user_id FROM refresh_tokens r JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?")
      .get(tokenHash(refreshToken)) as { id: string; user_id: string } | undefined;
  }

  revokeSessions(ids: string[]): void {
    if (ids.length === 0) return;
    const now = Date.now();
    const stmt = this.db.prepare("UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL");
    this.db.transaction(() => ids.forEach((id) => stmt.run(now, id)))();
    this.onRevoke(ids);
  }

  liveSessionIds(userId: string, exceptId?: string): string[] {
    const rows = this.db
      .prepare("SELECT id FROM sessions WHERE user_id = ? AND revoked_at IS NULL")
      .all(userId) as { id: string }[];
    return rows.map((r) => r.id).filter((id) => id !== exceptId);
  }

  createLoginCode(userId: string): string {
    const code = randomToken(32);
    this.db
      .prepare("INSERT INTO login_codes (code_hash, user_id, expires_at) VALUES (?, ?, ?)")
      .run(tokenHash(code), userId, Date.now() + LOGIN_CODE_TTL_MS);
    return code;
  }

  /** A browser sign-in token is good once, for five minutes. */
  consumeLoginCode(code: string): UserRow | null {
    const now = Date.now();
    return this.db.transaction(() => {
      const row = this.db
        .prepare("SELECT user_id, expires_at, used_at FROM login_codes WHERE code_hash = ?")
        .get(tokenHash(code)) as { user_id: string; expires_at: number; used_at: number | null } | undefined;
      if (!row || row.used_at !== null || row.expires_at <= now) return null;
      this.db.prepare("UPDATE login_codes SET used_at = ? WHERE code_hash = ?").run(now, tokenHash(code));
      return this.userById(row.user_id) ?? null;
    }).immediate();
  }

  /** A signed, stateless cookie value for the account site's pages. */
  siteCookie(userId: string): string {
    const iat = Math.floor(Date.now() / 1000);
    return this.signer.sign({ sub: userId, sid: "site", typ: "site", iat, exp: iat + 24 * 3600, jti: randomToken(6) });
  }

  siteUser(cookie: string | undefined): UserRow | null {
    if (!cookie) return null;
    const v = this.signer.verify(cookie, "site");
    return v.ok ? (this.userById(v.claims.sub) ?? null) : null;
  }
}

export function unauthorized(detail: string): HttpError {
  return new HttpError(401, detail, {}, { "WWW-Authenticate": "Bearer" });
}

/** Failed password attempts per login, in memory: the 429 of a busy account service. */
export class LoginLimiter {
  private attempts = new Map<string, number[]>();
  constructor(
    private readonly max: number,
    private readonly windowMs: number,
  ) {}

  check(login: string): void {
    const list = this.prune(login);
    if (list.length >= this.max) {
      const retry = Math.ceil((list[0] + this.windowMs - Date.now()) / 1000);
      throw new HttpError(429, "Слишком много попыток входа. Попробуйте позже.", {}, { "Retry-After": String(Math.max(1, retry)) });
    }
  }

  fail(login: string): void {
    this.prune(login).push(Date.now());
  }

  succeed(login: string): void {
    this.attempts.delete(login.toLowerCase());
  }

  clear(): void {
    this.attempts.clear();
  }

  private prune(login: string): number[] {
    const key = login.toLowerCase();
    const since = Date.now() - this.windowMs;
    const list = (this.attempts.get(key) ?? []).filter((t) => t > since);
    this.attempts.set(key, list);
    return list;
  }
}

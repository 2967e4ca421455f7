import { isIP } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";

export interface DevServerConfig {
  host: string;
  port: number;
  dataDir: string;
  accessTtlSec: number;
  refreshTtlSec: number;
  epoch: number;
  role: string;
  testApi: boolean;
  heartbeatMs: number;
  /** Sends fault 4001 to an identified gateway link when its access token runs out. */
  gatewayExpiry: boolean;
  aiChunkMs: number;
  aiDailyLimit: number;
  /** Password of the seeded demo accounts; generated at the first seed when unset. */
  demoPassword: string | null;
  /** Failed password sign-ins per login within loginWindowSec before 429. */
  loginAttempts: number;
  loginWindowSec: number;
}

export const PACKAGE_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

function intEnv(env: NodeJS.ProcessEnv, name: string, fallback: number, min = 0): number {
  const raw = env[name];
  if (raw === undefined || raw.trim() === "") return fallback;
  const n = Number(raw);
  if (!Number.isFinite(n) || n < min) throw new Error(`${name} must be a number >= ${min}, got "${raw}"`);
  return Math.floor(n);
}

/** Only loopback addresses: the stand-in must never be reachable from the network. */
export function isLoopbackHost(host: string): boolean {
  if (host === "::1") return true;
  return isIP(host) === 4 && host.split(".")[0] === "127";
}

export function loadConfig(env: NodeJS.ProcessEnv = process.env): DevServerConfig {
  const host = env.DEVSERVER_HOST?.trim() || "127.0.0.1";
  if (!isLoopbackHost(host)) throw new Error(`DEVSERVER_HOST must be a loopback address, got "${host}"`);
  const port = intEnv(env, "DEVSERVER_PORT", 8790);
  if (port > 65535) throw new Error("DEVSERVER_PORT must be at most 65535");
  const dataDir = path.resolve(env.DEVSERVER_DATA?.trim() || path.join(PACKAGE_DIR, "data"));
  const epochRaw = env.DEVSERVER_EPOCH?.trim();
  const epoch = epochRaw ? Number(epochRaw) : 1;
  if (!Number.isFinite(epoch)) throw new Error(`DEVSERVER_EPOCH must be a number, got "${epochRaw}"`);
  return {
    host,
    port,
    dataDir,
    accessTtlSec: intEnv(env, "DEVSERVER_ACCESS_TTL", 900, 1),
    refreshTtlSec: intEnv(env, "DEVSERVER_REFRESH_TTL", 30 * 24 * 3600, 1),
    epoch,
    role: env.DEVSERVER_ROLE?.trim() || "primary",
    testApi: env.DEVSERVER_TEST === "1",
    heartbeatMs: intEnv(env, "DEVSERVER_HEARTBEAT_MS", 41250, 100),
    gatewayExpiry: env.DEVSERVER_GATEWAY_EXPIRY !== "0",
    aiChunkMs: intEnv(env, "DEVSERVER_AI_CHUNK_MS", 40),
    aiDailyLimit: intEnv(env, "DEVSERVER_AI_DAILY_LIMIT", 50),
    demoPassword: env.DEVSERVER_DEMO_PASSWORD || null,
    loginAttempts: intEnv(env, "DEVSERVER_LOGIN_ATTEMPTS", 10, 1),
    loginWindowSec: intEnv(env, "DEVSERVER_LOGIN_WINDOW", 300, 1),
  };
}

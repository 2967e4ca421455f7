/** Behaviour that tests switch at run time through "/__test/". */

export interface FailRule {
  method: string; // "*" for any
  path: string; // exact path, or a prefix when it ends with "*"
  status: number;
  body: unknown; // answered as JSON; null means {"detail": "Injected failure"}
  remaining: number | null; // null: until cleared
  delayMs: number;
}

export interface ReadyzControl {
  status: string;
  httpStatus: number;
  delayMs: number;
  epoch: number | null; // null: the configured epoch
  role: string | null;
  body: "json" | "invalid"; // "invalid" answers a body that is not JSON
}

export type AiMode = "ok" | "error_mid_stream" | "no_done" | "json";

export interface AiControl {
  mode: AiMode;
  available: boolean;
  limit: number | null; // null: the configured daily limit
  chunkMs: number | null;
  answer: string | null; // null: the canned answer
}

export interface RequestRecord {
  at: number;
  method: string;
  path: string;
  query: string;
  status: number;
  origin: string | null;
  authorized: boolean;
}

const REQUEST_LOG_SIZE = 2000;

export class TestControl {
  readyz: ReadyzControl = defaultReadyz();
  ai: AiControl = defaultAi();
  updates = { chunked: false };
  private rules: FailRule[] = [];
  private log: RequestRecord[] = [];

  reset(): void {
    this.readyz = defaultReadyz();
    this.ai = defaultAi();
    this.updates = { chunked: false };
    this.rules = [];
    this.log = [];
  }

  addRule(rule: FailRule): void {
    this.rules.push(rule);
  }

  clearRules(): void {
    this.rules = [];
  }

  /** The first rule for this request, counted down; spent rules drop out. */
  takeFailure(method: string, path: string): FailRule | null {
    const i = this.rules.findIndex(
      (r) =>
        (r.method === "*" || r.method === method) &&
        (r.path.endsWith("*") ? path.startsWith(r.path.slice(0, -1)) : r.path === path),
    );
    if (i < 0) return null;
    const rule = this.rules[i];
    if (rule.remaining !== null && --rule.remaining <= 0) this.rules.splice(i, 1);
    return rule;
  }

  record(r: RequestRecord): void {
    this.log.push(r);
    if (this.log.length > REQUEST_LOG_SIZE) this.log.splice(0, this.log.length - REQUEST_LOG_SIZE);
  }

  requests(filter: { path?: string; method?: string; since?: number }): RequestRecord[] {
    return this.log.filter(
      (r) =>
        (!filter.path || r.path === filter.path) &&
        (!filter.method || r.method === filter.method) &&
        (!filter.since || r.at >= filter.since),
    );
  }

  clearRequests(): void {
    this.log = [];
  }
}

function defaultReadyz(): ReadyzControl {
  return { status: "ready", httpStatus: 200, delayMs: 0, epoch: null, role: null, body: "json" };
}

function defaultAi(): AiControl {
  return { mode: "ok", available: true, limit: null, chunkMs: null, answer: null };
}

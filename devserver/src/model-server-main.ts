import { parseArgs } from "node:util";
import { startModelServer, type ModelServerKind } from "./model-server.js";

const USAGE = `usage: npm run model-server -- [--kind lmstudio|ollama] [--port N] [--host 127.0.0.1]
  [--models id1,id2] [--models-status N] [--chat-status N] [--answer TEXT] [--delay-ms N]`;

async function main(): Promise<void> {
  const { values } = parseArgs({
    options: {
      kind: { type: "string", default: "lmstudio" },
      port: { type: "string" },
      host: { type: "string", default: "127.0.0.1" },
      models: { type: "string" },
      "models-status": { type: "string" },
      "chat-status": { type: "string" },
      answer: { type: "string" },
      "delay-ms": { type: "string" },
      help: { type: "boolean", default: false },
    },
    strict: true,
  });
  if (values.help) {
    console.log(USAGE);
    return;
  }
  if (values.kind !== "lmstudio" && values.kind !== "ollama") throw new Error(`--kind must be lmstudio or ollama\n${USAGE}`);
  const int = (v: string | undefined, name: string) => {
    if (v === undefined) return undefined;
    const n = Number(v);
    if (!Number.isInteger(n) || n < 0) throw new Error(`${name} must be a whole number`);
    return n;
  };
  const server = await startModelServer({
    kind: values.kind as ModelServerKind,
    host: values.host,
    port: int(values.port, "--port"),
    models: values.models === undefined ? undefined : values.models.split(",").map((s) => s.trim()).filter(Boolean),
    modelsStatus: int(values["models-status"], "--models-status"),
    chatStatus: int(values["chat-status"], "--chat-status"),
    answer: values.answer,
    delayMs: int(values["delay-ms"], "--delay-ms"),
  });
  const stop = () => void server.close().then(() => process.exit(0));
  process.once("SIGINT", stop);
  process.once("SIGTERM", stop);
  console.log(`model server (${values.kind}) listening on ${server.url}`);
}

main().catch((e: unknown) => {
  console.error(`model server: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});

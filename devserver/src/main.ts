import { loadConfig } from "./config.js";
import { createDevServer } from "./server.js";

async function main(): Promise<void> {
  const cfg = loadConfig();
  const server = await createDevServer(cfg);
  const stop = () => {
    server.close().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.once("SIGINT", stop);
  process.once("SIGTERM", stop);
  if (cfg.testApi) console.log("devserver: test control API enabled under /__test/");
  console.log(`devserver listening on ${server.url}`);
}

main().catch((e: unknown) => {
  console.error(`devserver: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});

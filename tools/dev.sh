#!/usr/bin/env bash
# Builds the program and runs it against the local stand-in service.
#
# Only the program is built (not the tests, benchmarks or update-test builds). The stand-in
# service starts first; the program starts once it answers /readyz. Everything started here
# is stopped by its pid when the program ends, on Ctrl-C and on a failure.
#
# Environment: TV_BUILD_DIR (default build/), DEVSERVER_DATA (default devserver/data/).
# The program's own switches pass through: FW_DEVTOOLS=1 (developer tools), FW_CONSOLE_STDOUT=1
# (the page's console on standard output).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TV_BUILD_DIR:-$here/build}"
# The default build asks the stand-in service here (cmake/Settings.cmake).
port=8790
data="${DEVSERVER_DATA:-$here/devserver/data}"

say() { printf 'dev: %s\n' "$*" >&2; }

cmake -S "$here" -B "$build" -G Ninja >/dev/null
cmake --build "$build" --parallel --target tovrin-vyre

# A port already taken would leave the program talking to someone else's server.
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
  say "port $port is already in use; stop what listens there (ss -ltnp 'sport = :$port') and run again"
  exit 1
fi

devserver_pid=""
program_pid=""
cleanup() {
  trap - EXIT INT TERM
  for p in $program_pid $devserver_pid; do
    kill -TERM "$p" 2>/dev/null || true
  done
  for p in $program_pid $devserver_pid; do
    for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$p" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# node runs the TypeScript through tsx's loader in this one process, so its pid is the server's.
(cd "$here/devserver" && DEVSERVER_PORT=$port DEVSERVER_DATA="$data" exec node --import tsx src/main.ts) &
devserver_pid=$!

ready=""
for _ in $(seq 300); do
  kill -0 "$devserver_pid" 2>/dev/null || { say "the stand-in service stopped before it was ready"; exit 1; }
  if node -e 'fetch(process.argv[1]).then((r) => process.exit(r.ok ? 0 : 1), () => process.exit(1))' \
    "http://127.0.0.1:$port/readyz" 2>/dev/null; then
    ready=1
    break
  fi
  sleep 0.2
done
[ -n "$ready" ] || { say "the stand-in service did not answer /readyz within 60 s"; exit 1; }

say "stand-in service ready on http://127.0.0.1:$port (data in $data)"
if [ -f "$data/demo-accounts.json" ]; then
  node -e '
    const f = require("fs").readFileSync(process.argv[1], "utf8");
    const { password, accounts } = JSON.parse(f);
    for (const a of accounts ?? []) console.error(`dev: sign in as ${a.email} (or ${a.username}) with password ${password}`);
  ' "$data/demo-accounts.json" || say "demo accounts: see $data/demo-accounts.json"
else
  say "demo accounts: DEVSERVER_DEMO_PASSWORD is their password"
fi

"$build/tovrin-vyre" "$@" &
program_pid=$!
status=0
wait "$program_pid" || status=$?
program_pid=""
exit "$status"

#!/usr/bin/env bash
# Builds the program and runs it against the local stand-in service.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TV_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja
cmake --build "$build" --parallel
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
if [ -f "$here/devserver/package.json" ]; then
  (cd "$here/devserver" && npm run --silent start) &
  pids+=($!)
fi
"$build/tovrin-vyre" "$@"

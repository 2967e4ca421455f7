#!/usr/bin/env bash
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
cmake --build "$build" --target bare_webview fw_probe tovrin-vyre fw_assets_bench
node "$here/bench/ipc_bench.mjs" "$build"
"$build/bench/fw_assets_bench" --benchmark_min_time=0.5 2>/dev/null | tail -n +4

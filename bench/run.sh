#!/usr/bin/env bash
# Every figure of bench/README.md in one run: the probe and the real program against the bare
# WebKitGTK host, interleaved, then the asset table. Plain text only (no colour codes), so the
# output can be kept as it is.
#   bench/run.sh [build-folder] [runs, at least 7]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
runs="${2:-7}"
export NO_COLOR=1
echo "machine: $(nproc) cpus, load $(cut -d' ' -f1-3 /proc/loadavg) at start; $(date -u +%FT%TZ)"
cmake --build "$build" --target bare_webview fw_probe tovrin-vyre fw_assets_bench | tail -n 1
node "$here/bench/program_bench.mjs" "$build" "$runs"
echo
"$build/bench/fw_assets_bench" "$build/host/tv_web_assets.bin" --benchmark_min_time=0.3 \
  --benchmark_repetitions="$runs" --benchmark_enable_random_interleaving=true \
  --benchmark_color=false 2>/dev/null | tail -n +4
echo "machine: load $(cut -d' ' -f1-3 /proc/loadavg) at the end"

#!/usr/bin/env bash
# Builds the page into the given folder (what the asset table embeds).
set -euo pipefail
out="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here/web"
[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error
rm -rf "$out"
TV_WEB_OUT="$out" npm run --silent build

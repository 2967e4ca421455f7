#!/usr/bin/env bash
# Runs the desktop integration tests against a build folder.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
export TV_PROGRAM="$build/tovrin-vyre" TV_PROBE="$build/fw_probe" TV_WEB_DIST="$build/web-dist"
cd "$here"
exec node --test --test-reporter=spec --test-concurrency=1 --test-timeout=120000 ./*.test.mjs

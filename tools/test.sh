#!/usr/bin/env bash
# Builds everything and runs every test: C++ (GoogleTest), Python, the page (Vitest) and the
# real program in its web view (WebKitWebDriver under Xvfb). Run tools/setup-debian.sh first.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TV_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 900

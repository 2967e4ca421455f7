#!/usr/bin/env bash
# Builds everything and runs every test: C++ (GoogleTest), Python, the page (Vitest), the
# real program in its web view (WebKitWebDriver under Xvfb), the C++ unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and short fuzzing runs of the parsers that
# take outside input (clang's libFuzzer). Run tools/setup-debian.sh first.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${TV_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 900 --label-exclude long
# The browser and desktop suites take minutes: their lines are shown as each test ends.
ctest --test-dir "$build" --output-on-failure --timeout 900 --label-regex long --verbose

# The GoogleTest executables (targets named *_test, tests labelled "unit") under ASan and UBSan.
# GCC's sanitizers: Debian's GoogleTest is built with GCC. A leak, a bad access or undefined
# behaviour fails the test. Unoptimised: it builds in a quarter of the time, and the checks
# are the same. tv_web_assets_test checks the page's own asset table: it needs the page, which
# is built by the main build only. fw_jsc_json_test runs JavaScriptCore in the test process,
# whose objects reach our instrumented copies of the standard library's inline code, where
# UBSan's vptr check misreads them; it runs in the main build.
asan="$build-asan"
CC=gcc CXX=g++ cmake -S "$here" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTV_SANITIZE=ON >/dev/null
targets=$(ninja -C "$asan" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_test\): .*/\1/p' |
  grep -v -e '^cmake_' -e '^tv_web_assets_test$' -e '^fw_jsc_json_test$')
cmake --build "$asan" --parallel --target $targets
ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$asan" --output-on-failure --parallel "$(nproc)" --timeout 900 --no-tests=error -L unit -E '^jsc_json[.]'

fuzz="$build-fuzz"
CC=clang CXX=clang++ cmake -S "$here" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTV_FUZZ=ON >/dev/null
# Only the fuzz targets (named *_fuzz) are built here: the page and the program come from the
# main build.
targets=$(ninja -C "$fuzz" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_fuzz\): .*/\1/p' | grep -v '^cmake_')
cmake --build "$fuzz" --parallel --target $targets
ctest --test-dir "$fuzz" --output-on-failure -R fuzz_smoke

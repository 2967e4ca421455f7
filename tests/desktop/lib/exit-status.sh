#!/bin/sh
# Runs the program as a child and records its exit status, so that tests can read the
# status of a program that WebKitWebDriver started.
"$TV_WRAPPED" "$@"
status=$?
echo "$status" > "$TV_EXIT_FILE"
exit "$status"

#!/usr/bin/env bash
# Runs every test under a private session bus with Qt's offscreen platform, so
# no display or desktop session is needed.
set -euo pipefail
build=${1:-build/test}
jobs=${2:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Settings and data of the tests never touch the user's own.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$build"
status=0
dbus-run-session -- ctest --output-on-failure -j "$jobs" --timeout 300 || status=$?
# With many tests running at once a failure's output lies far above the
# summary; repeat it at the end, where a reader of the log's tail looks.
if [ "$status" -ne 0 ] && [ -s Testing/Temporary/LastTestsFailed.log ]; then
  cut -d: -f2- Testing/Temporary/LastTestsFailed.log | while read -r name; do
    echo "===== output of the failed test $name"
    awk -v name="$name" '
      /^[0-9]+\/[0-9]+ Test: / { line = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", line)
                                  if (line == name) { on = 1; next } }
      on && /^<end of output>/ { exit }
      on && !/^-+$/ && !/^(Command|Directory|Output):/ { print }
    ' Testing/Temporary/LastTest.log | sed "/XDG_RUNTIME_DIR not set/d" | tail -n 60
  done
fi
exit "$status"

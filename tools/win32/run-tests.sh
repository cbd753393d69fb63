#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: tools/win32/run-tests.sh BUILD_DIR [JOBS] [CTEST_ARGS...]
# The build's Wine prefix is made (or refreshed) first and its wineserver started detached and
# kept running, so that the tests do not each start and stop one; the windows need an X
# display, so an Xvfb of our own serves them unless DISPLAY is set.
set -eu
build="$(cd "$1" && pwd)"; shift
jobs="${1:-$(nproc)}"; [ $# -gt 0 ] && shift
here="$(cd "$(dirname "$0")" && pwd)"
export WINEPREFIX="$build/wineprefix" WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

xvfb_pid=""
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  display_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  rm -f "$display_file"
fi

wine wineboot -u >/dev/null 2>&1 || true
wineserver -w            # the first boot's helper processes have settled
wineserver -p            # persistent: stays up between the tests, detached from them

cd "$build"
ctest --output-on-failure -j "$jobs" "$@"

#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: tools/win32/run-tests.sh BUILD_DIR [JOBS] [CTEST_ARGS...]
# in the build's own Wine prefix, its wineserver started detached before ctest.
set -eu
build="$(cd "$1" && pwd)"; shift
jobs="${1:-$(nproc)}"; [ $# -gt 0 ] && shift
export WINEPREFIX="$build/wineprefix"
WINEARCH="$(cat "$build/wine-arch" 2>/dev/null || echo win32)"; export WINEARCH
. "$(dirname "$0")/wine-session.sh"
cd "$build"
ctest --output-on-failure -j "$jobs" "$@"

# Sourced by the scripts that run the Windows build under Wine. Expects WINEPREFIX to be set,
# and WINEARCH (win32 or win64: with wine64 installed a new prefix is 64-bit unless told).
# Makes (or refreshes) the prefix, keeps its wineserver running detached until the script ends,
# so that the programs run do not each start and stop one, and gives the windows an X display:
# an Xvfb of our own unless DISPLAY is set. Everything it starts is ended when the script exits.
: "${WINEARCH:?wine-session.sh: set WINEARCH to win32 or win64}"
export WINEARCH
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

wine_session_xvfb=""
wine_session_end() {
  wineserver -k 2>/dev/null || true
  if [ -n "$wine_session_xvfb" ]; then kill "$wine_session_xvfb" 2>/dev/null || true; fi
}
trap wine_session_end EXIT

if [ -z "${DISPLAY:-}" ]; then
  wine_session_display="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$wine_session_display" >/dev/null 2>&1 &
  wine_session_xvfb=$!
  for _ in $(seq 100); do [ -s "$wine_session_display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$wine_session_display")"
  rm -f "$wine_session_display"
fi

# Our prefixes are the build's scratch: one of the other width (made before WINEARCH was set,
# when wine64 came) is made anew.
if [ -f "$WINEPREFIX/system.reg" ] && ! grep -q "^#arch=$WINEARCH\$" "$WINEPREFIX/system.reg"; then
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
# The server and Wine's own services are started here, with no output of ours to hold open
# (a test's output pipe kept by a daemon would never reach its end), and then persist.
wineserver -k </dev/null >/dev/null 2>&1 || true   # one left behind on this prefix
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot -u </dev/null >/dev/null 2>&1 || true
# A program that crashes ends at once instead of waiting for a debugger that never comes.
wine reg add 'HKCU\Software\Wine\DllOverrides' /v winedbg.exe /d disabled /f </dev/null >/dev/null 2>&1 || true

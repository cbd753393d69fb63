#!/usr/bin/env bash
# Tests the Windows setup program under Wine on a 64-bit Windows prefix:
#   tools/package/test-setup.sh SETUP_EXE WIN32_BUILD WIN64_BUILD LINUX_BUILD
# 1. Kestrix-Setup-<version>.exe /S installs; the files, the data folder and the program-list
#    entry are there.
# 2. The main job from the installed files: the installed kestrix-sensor makes a virtual sensor,
#    registered in the shared data folder; the installed 32-bit and 64-bit kestrix-scan each list
#    their source through the TWAINDSM.dll of their width and acquire one X-ray by memory and
#    one by native transfer. Every image must equal the Linux build's of the same exposure.
# 3. uninstall.exe /S (which returns before it has finished: the test waits for it) leaves
#    nothing of ours but the practice's data; installed again and uninstalled interactively
#    (keys sent through X), the question's default keeps the data; uninstall /S /REMOVEDATA
#    removes it. On a 32-bit prefix only the 32-bit source is installed, and removed.
# KESTRIX_PEERS_DIR: where win32/ and win64/TWAINDSM.dll are (test peers, never installed by
# the setup program).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
setup="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
linux="$(cd "$4" && pwd)"
peers="${KESTRIX_PEERS_DIR:-$here/../../../shared/peers}"
[ -f "$peers/win64/TWAINDSM.dll" ] || peers=/work/shared/peers
for bits in 32 64; do
  [ -f "$peers/win$bits/TWAINDSM.dll" ] || { echo "setup test: no $peers/win$bits/TWAINDSM.dll (set KESTRIX_PEERS_DIR)" >&2; exit 1; }
done
job="$(dirname "$setup")/setup-test"
rm -rf "$job"; mkdir -p "$job"
export WINEARCH=win64 WINEPREFIX="$job/prefix"
. "$here/../win32/wine-session.sh"
c="$WINEPREFIX/drive_c"
# The DSMs of a practice's machine (imaging programs install them; our setup does not).
cp "$peers/win64/TWAINDSM.dll" "$c/windows/system32/"
cp "$peers/win32/TWAINDSM.dll" "$c/windows/syswow64/"
export KESTRIX_SIM_AUTO_SHOT_MS=300 WINEQT_QPA_PLATFORM=offscreen
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
name="Tavrendel Kestrix Sensor"
# The program list of 64-bit Windows: the setup program writes its entry in the 64-bit view.
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrix'
program_files="$c/Program Files (x86)/Kestrix"
data="$c/ProgramData/Kestrix"
failed=0
fail() { echo "setup test: $*" >&2; failed=1; }
step() { echo "== setup: $*"; }
files() { (cd "$c" && find . \( -path ./users -o -path ./windows/temp -o -path ./windows/Installer \) -prune -o -type f -print | sort); }
twain_ini() {
  printf '[Acquisition]\nTrigger_Threshold=2\nTrigger_Mode=6\nDelay_Time=500\nSensor_Type=2\nPost_Process=3\nSave_Raw=0\n' > "$1/Twain.ini"
}
# Waits for the uninstaller: it copies itself away and returns at once.
wait_gone() { # path
  for _ in $(seq 600); do [ -e "$1" ] || return 0; sleep 0.1; done
  return 1
}
install() {
  wine "$setup" /S </dev/null > "$job/install.txt" 2>&1 || { fail "the silent setup failed"; cat "$job/install.txt" >&2; }
}

step "the Linux build's image of the exposure"
"$linux/out/kestrix-sensor" init "$job/linux-sensor" --size 2 > /dev/null
twain_ini "$job/linux-sensor"
mkdir -p "$job/linux-data/Kestrix/TwainDS"
echo "$job/linux-sensor" > "$job/linux-data/Kestrix/TwainDS/workdir_path.txt"
printf '[Progress]\nShowUI=0\n' > "$job/linux-data/Kestrix/TwainDS/datasource.ini"
KESTRIX_DATA_ROOT="$job/linux-data" QT_QPA_PLATFORM=offscreen "$linux/out/kestrix-scan" --twain-dir "$linux/out" \
  --dsm "$linux/out/libtwaindsm.so" --source "$name" --xfer memory -o "$job/linux.bmp" -q > "$job/linux.txt" 2>&1 ||
  { cat "$job/linux.txt" >&2; exit 1; }

files > "$job/before.txt"
step "silent install"
install
for f in "$c/windows/twain_32/Kestrix/TWAINDS_Kestrix32.ds" "$c/windows/twain_64/Kestrix/TWAINDS_Kestrix64.ds" \
         "$c/windows/twain_32/Kestrix/platforms/qoffscreen.dll" "$c/windows/twain_64/Kestrix/platforms/qwindows.dll" \
         "$program_files/kestrix-scan.exe" "$program_files/x64/kestrix-scan.exe" "$program_files/uninstall.exe"; do
  [ -f "$f" ] || fail "not installed: ${f#"$c/"}"
done
[ -d "$data/TwainDS" ] || fail "no data folder C:\\ProgramData\\Kestrix\\TwainDS"
wine reg query "$key" /v DisplayName /reg:64 > "$job/key.txt" 2>&1 || fail "no entry in the program list"

step "a virtual sensor made by the installed kestrix-sensor, registered in the shared data folder"
wine "$program_files/kestrix-sensor.exe" init 'C:\sensor' --size 2 > "$job/sensor.txt" 2>&1 || fail "kestrix-sensor init failed"
twain_ini "$c/sensor"
printf 'C:\\sensor\r\n' > "$data/TwainDS/workdir_path.txt"
printf '[Progress]\r\nShowUI=0\r\n' > "$data/TwainDS/datasource.ini"

for bits in 32 64; do
  if [ $bits = 32 ]; then scan='C:\Program Files (x86)\Kestrix\kestrix-scan.exe'; else scan='C:\Program Files (x86)\Kestrix\x64\kestrix-scan.exe'; fi
  step "$bits bits: the source through TWAINDSM.dll"
  wine "$scan" --list > "$job/list$bits.txt" 2>&1 || fail "$bits-bit kestrix-scan --list failed"
  # Each DSM loads only sources of its width: it must find ours, the one that says its width.
  grep "$name" "$job/list$bits.txt" | grep -q "release ${bits}bit" ||
    fail "the $bits-bit TWAINDSM.dll does not find the $bits-bit source"
  for mechanism in memory native; do
    wine "$scan" --source "$name" --xfer $mechanism --no-events -o "C:\\$mechanism$bits.bmp" > "$job/$mechanism$bits.txt" 2>&1 ||
      { fail "$bits bits: $mechanism transfer failed"; tail -5 "$job/$mechanism$bits.txt" >&2; }
    if cmp -s "$job/linux.bmp" "$c/$mechanism$bits.bmp"; then
      echo "setup test: $bits bits, $mechanism transfer from the installed files equals the Linux image pixel for pixel"
    else
      fail "$bits bits: the $mechanism transfer differs from the Linux image"
    fi
  done
done
rm -f "$c"/*.bmp

step "silent uninstall"
wine "$program_files/uninstall.exe" /S </dev/null > "$job/uninstall.txt" 2>&1 || fail "the silent uninstaller failed"
wait_gone "$program_files" || fail "the uninstaller did not finish within a minute"
wine reg query "$key" /reg:64 > /dev/null 2>&1 && fail "the program-list entry is left"
files > "$job/after.txt"
# What may stay: the practice's data (the data folder, the work directory) and nothing else.
comm -13 "$job/before.txt" "$job/after.txt" | grep -v -e '^\./ProgramData/Kestrix/' -e '^\./sensor/' > "$job/left.txt" || true
if [ -s "$job/left.txt" ]; then
  fail "left behind after uninstalling: $(tr '\n' ' ' < "$job/left.txt")"
else
  echo "setup test: uninstalled; left are only the data folder and the work directory"
fi
[ -f "$data/TwainDS/workdir_path.txt" ] || fail "the uninstaller removed the practice's data unasked"

step "install again, uninstall interactively: the question's default keeps the data"
install
[ -f "$data/TwainDS/workdir_path.txt" ] || fail "reinstalling lost the practice's data"
# Driven as an administrator does, by keys through X: Uninstall on the confirmation page, the
# question about the data answered with its default button, Close on the last page.
window() { # title pattern -> the window's id, once it is there
  local w
  for _ in $(seq 150); do
    w=$(xdotool search --name "$1" 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.2
  done
  return 1
}
press() { # title pattern, key
  local w
  w=$(window "$1") || { fail "no window '$1' of the uninstaller"; return 1; }
  sleep 0.5
  xdotool windowfocus --sync "$w" key "$2"
}
wine "$program_files/uninstall.exe" </dev/null > "$job/uninstall-ui.txt" 2>&1 &
uninstaller=$!
press ': Confirmation$' Return && press '^Kestrix [0-9.]* Uninstall$' Return && press ': Completed$' Return
wait $uninstaller || true
wait_gone "$program_files" || fail "the interactive uninstaller did not remove the program files"
[ ! -e "$c/windows/twain_64/Kestrix" ] || fail "the interactive uninstaller left the 64-bit source"
[ -f "$data/TwainDS/workdir_path.txt" ] && echo "setup test: uninstalled interactively, the data kept by the question's default" ||
  fail "the interactive uninstaller's default removed the practice's data"

step "install again, uninstall with /REMOVEDATA"
install
wine "$program_files/uninstall.exe" /S /REMOVEDATA </dev/null > "$job/uninstall2.txt" 2>&1 || fail "the silent uninstaller failed"
wait_gone "$program_files" || fail "the uninstaller did not finish within a minute"
wait_gone "$data" || fail "/REMOVEDATA left the data folder"

step "32-bit Windows: the 32-bit source alone"
# The 64-bit prefix is done with: its server is ended and its files go, so that the disk holds
# one prefix at a time (each is some hundreds of megabytes).
wineserver -k 2>/dev/null || true
rm -rf "$WINEPREFIX"
# A prefix of its own, with its own server, ended here.
(
  export WINEARCH=win32 WINEPREFIX="$job/prefix32"
  c32="$WINEPREFIX/drive_c"
  wine wineboot -i </dev/null > "$job/boot32.txt" 2>&1 || true
  wineserver -w 2>/dev/null || true   # the prefix is made when its first server has ended
  [ -f "$WINEPREFIX/system.reg" ] || { echo "setup test: the 32-bit prefix was not made:" >&2; cat "$job/boot32.txt" >&2; }
  if ! wine "$setup" /S </dev/null > "$job/install32.txt" 2>&1; then
    echo "setup test: the silent setup failed on 32-bit Windows:" >&2
    cat "$job/install32.txt" >&2
    df -h "$job" >&2
  fi
  ok=1
  [ -f "$c32/windows/twain_32/Kestrix/TWAINDS_Kestrix32.ds" ] || { echo "setup test: no 32-bit source on 32-bit Windows" >&2; ok=0; }
  [ ! -e "$c32/windows/twain_64" ] || { echo "setup test: a twain_64 folder on 32-bit Windows" >&2; ok=0; }
  [ ! -e "$c32/Program Files/Kestrix/x64" ] || { echo "setup test: 64-bit programs on 32-bit Windows" >&2; ok=0; }
  wine "$c32/Program Files/Kestrix/uninstall.exe" /S </dev/null > "$job/uninstall32.txt" 2>&1 || ok=0
  wait_gone "$c32/Program Files/Kestrix" || { echo "setup test: the uninstaller did not finish on 32-bit Windows" >&2; ok=0; }
  [ ! -e "$c32/windows/twain_32/Kestrix" ] || { echo "setup test: the 32-bit source is left" >&2; ok=0; }
  wineserver -k 2>/dev/null || true
  [ $ok = 1 ] && rm -rf "$WINEPREFIX" && echo "setup test: on 32-bit Windows the 32-bit source alone, installed and removed"
  [ $ok = 1 ]
) || failed=1
exit $failed

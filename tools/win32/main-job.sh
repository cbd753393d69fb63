#!/usr/bin/env bash
# The main job of a Windows build under Wine, checked against the Linux build:
#   tools/win32/main-job.sh WINDOWS_BUILD LINUX_BUILD
# The build's width (its wine-arch: win32 or win64) decides the machine. A Wine prefix of its
# own is set up like a practice's machine of that width: the data source and its DLLs in
# C:\Windows\twain_32\Kestrix\ (32 bits; twain_64 for the 64-bit source), the TWAIN Working
# Group's TWAINDSM.dll of that width in the system folder, kestrix-scan in a folder of its own,
# a virtual sensor registered in the common data folder. kestrix-scan acquires one X-ray by
# memory and one by native transfer through TWAINDSM.dll (notifications by callback only: it
# sends no DAT_EVENT); the 32-bit build then the same legacy-style through Wine's own
# TWAIN_32.dll (no DAT_ENTRYPOINT, application Id 0, notifications through DAT_EVENT; 64-bit
# Windows has no such DSM). The Linux build acquires the same virtual exposure through our DSM;
# every image must equal it pixel for pixel (the images are saved as BMP, which holds the
# pixels as they are).
# KESTRIX_PEERS_DIR: where win32/ and win64/TWAINDSM.dll are (default: the shared peers beside
# the clone).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
win="$(cd "$1" && pwd)"; linux="$(cd "$2" && pwd)"
peers="${KESTRIX_PEERS_DIR:-$here/../../../shared/peers}"
[ -f "$peers/win32/TWAINDSM.dll" ] || peers=/work/shared/peers
WINEARCH="$(cat "$win/wine-arch" 2>/dev/null || echo win32)"
case "$WINEARCH" in
  win32) bits=32; gcc_dll=libgcc_s_dw2-1.dll ;;
  win64) bits=64; gcc_dll=libgcc_s_seh-1.dll ;;
  *) echo "main job: unknown width '$WINEARCH' in $win/wine-arch" >&2; exit 1 ;;
esac
export WINEARCH
dsm="$peers/win$bits/TWAINDSM.dll"
[ -f "$dsm" ] || { echo "main job: no TWAINDSM.dll in $peers/win$bits (set KESTRIX_PEERS_DIR)" >&2; exit 1; }

job="$win/main-job"
rm -rf "$job"
mkdir -p "$job"
export WINEPREFIX="$job/prefix"
. "$here/wine-session.sh"
c="$WINEPREFIX/drive_c"
# The system folder of a program of the build's width (a 32-bit prefix has only system32).
system="$c/windows/system32"

# The installation.
out="$win/out"
runtime=(FreeImage.dll "$gcc_dll" libstdc++-6.dll libwinpthread-1.dll)
source_dir="$c/windows/twain_$bits/Kestrix"
mkdir -p "$source_dir" "$c/kestrix-scan"
cp "$out/TWAINDS_Kestrix$bits.ds" "$out/Mirelo.dll" "$out/FpdSys.dll" "$out/kestrix-notice.exe" \
   "$out"/Qt5*.dll "${runtime[@]/#/$out/}" "$out/Tavrendel_Twain.png" "$source_dir/"
cp -r "$out/platforms" "$source_dir/"
cp "$out/kestrix-scan.exe" "${runtime[@]/#/$out/}" "$c/kestrix-scan/"
cp "$dsm" "$system/"

# A virtual sensor for each build, made by its own kestrix-sensor, registered for its source
# in the common data folder (C:\ProgramData on Windows) with "Show UI?" off, so that the source
# starts by itself; the detector shoots by itself soon after arming.
register() { # data-folder sensor-folder-as-the-source-sees-it line-end
  mkdir -p "$1/Kestrix/TwainDS"
  printf "%s$3" "$2" > "$1/Kestrix/TwainDS/workdir_path.txt"
  printf "[Progress]$3ShowUI=0$3" > "$1/Kestrix/TwainDS/datasource.ini"
}
twain_ini() {
  printf '[Acquisition]\nTrigger_Threshold=2\nTrigger_Mode=6\nDelay_Time=500\nSensor_Type=2\nPost_Process=3\nSave_Raw=0\n' > "$1/Twain.ini"
}
wine "$out/kestrix-sensor.exe" init 'C:\sensor' --size 2 > "$job/sensor-init.txt"
twain_ini "$c/sensor"
register "$c/ProgramData" 'C:\sensor' '\r\n'
"$linux/out/kestrix-sensor" init "$job/linux-sensor" --size 2 > /dev/null
twain_ini "$job/linux-sensor"
register "$job/linux-data" "$job/linux-sensor" '\n'

# The source's windows on Qt's offscreen platform (Wine passes QT_* variables only as WINEQT_*).
export KESTRIX_SIM_AUTO_SHOT_MS=300 WINEQT_QPA_PLATFORM=offscreen
export WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu'
scan='C:\kestrix-scan\kestrix-scan.exe'
name="Tavrendel Kestrix Sensor"
failed=0
step() { echo "== $bits bits: $*"; }

step "Linux: the reference exposure through our DSM"
KESTRIX_DATA_ROOT="$job/linux-data" "$linux/out/kestrix-scan" --twain-dir "$linux/out" \
  --dsm "$linux/out/libtwaindsm.so" --source "$name" --xfer memory -o "$job/linux.bmp" -q

run() { # log-name arguments...: kestrix-scan, its output kept; a failure is noted, the job goes on
  local log="$job/$1.txt"; shift
  wine "$scan" "$@" > "$log" 2>&1 || { echo "main job: kestrix-scan $* failed" >&2; failed=1; }
  grep -v '^\s*$' "$log" | grep -E '^(DSM|source|callback|enabled|image|transfer|saved|acquired|kestrix-scan:|  |\* )' || true
}
no_callback="the DSM takes no callback"

step "Windows: the sources TWAINDSM.dll lists"
run list --list
grep "$name" "$job/list.txt" | grep -q "release ${bits}bit" ||
  { echo "main job: TWAINDSM.dll does not list the $bits-bit source" >&2; failed=1; }

for mechanism in memory native; do
  step "Windows: $mechanism transfer through TWAINDSM.dll, notified by callback, no DAT_EVENT"
  run "$mechanism" --source "$name" --xfer "$mechanism" --no-events -o "C:\\$mechanism.bmp"
  if grep -q "$no_callback" "$job/$mechanism.txt"; then
    echo "main job: TWAINDSM.dll took no callback" >&2; failed=1
  fi
done

images="memory native"
if [ $bits = 32 ]; then
images="$images legacy"
step "Windows: the legacy way through Wine's TWAIN_32.dll"
# That manager loads only C:\Windows\twain_32\sane.ds (and gphoto2.ds): the source goes there
# under that name, for this test prefix only, and its DLLs are found on WINEPATH.
cp "$source_dir/TWAINDS_Kestrix32.ds" "$c/windows/twain_32/sane.ds"
cp -r "$out/platforms" "$c/windows/twain_32/"
# As a quiet program: only the messages of its queue go to DAT_EVENT, so each notification the
# source holds for DAT_EVENT must come with a message it posts; the close request ("Show UI?"
# off) follows the last transfer within 200 ms.
WINEPATH='C:\windows\twain_32\Kestrix' WINEDLLOVERRIDES="$WINEDLLOVERRIDES;sane.ds=n" \
  run legacy --dsm TWAIN_32.dll --source "$name" --xfer memory --queue-only --close-request 3000 -o 'C:\legacy.bmp'
grep -q "$no_callback" "$job/legacy.txt" ||
  { echo "main job: TWAIN_32.dll was expected to take no callback (notifications by DAT_EVENT)" >&2; failed=1; }
close_ms=$(awk '/^close request / {print $3}' "$job/legacy.txt" | tr -d '\r')
if [ -z "$close_ms" ] || ! awk -v t="$close_ms" 'BEGIN { exit !(t < 200) }'; then
  echo "main job: the legacy run's MSG_CLOSEDSREQ took ${close_ms:-for ever} ms after the transfer (at most 200)" >&2
  failed=1
fi
# The source logs how long each notification it held for the program's DAT_EVENT waited (only
# this run's DSM has no entry points): MSG_XFERREADY after the image was ready, MSG_CLOSEDSREQ
# after the source asked, each within 200 ms.
log_lines="$(find "$c/ProgramData/Kestrix" -name 'datasource-*.log' -exec cat {} + | tr -d '\r' |
             grep "went out with the program's event" || true)"
for message in MSG_XFERREADY MSG_CLOSEDSREQ; do
  waited=$(printf '%s\n' "$log_lines" | sed -n "s/.*ds: $message went out with the program's event \([0-9]*\) ms .*/\1/p" | tail -1)
  echo "legacy run: $message went out ${waited:-never} ms after it was ready"
  if [ -z "$waited" ] || ! [ "$waited" -lt 200 ] 2>/dev/null; then
    echo "main job: the legacy run's $message waited ${waited:-for ever} ms for the program's event (at most 200)" >&2
    failed=1
  fi
done
fi

for image in $images; do
  if cmp -s "$job/linux.bmp" "$c/$image.bmp"; then
    echo "main job ($bits bits): $image transfer equals the Linux build's image pixel for pixel"
  else
    echo "main job ($bits bits): $image transfer differs from the Linux build's image ($c/$image.bmp)" >&2
    failed=1
  fi
done
exit $failed

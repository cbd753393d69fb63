#!/usr/bin/env bash
# The main job of the Windows build under Wine, checked against the Linux build:
#   tools/win32/main-job.sh WIN32_BUILD LINUX_BUILD
# A Wine prefix of its own is set up like a practice's machine: the data source and its DLLs
# in C:\Windows\twain_32\Kestrix\, the TWAIN Working Group's TWAINDSM.dll in the system
# folder, kestrix-scan in a folder of its own, a virtual sensor registered in the common data
# folder. kestrix-scan acquires one X-ray by memory and one by native transfer through
# TWAINDSM.dll (notifications by callback only: it sends no DAT_EVENT), then the same legacy-style through Wine's own
# TWAIN_32.dll (no DAT_ENTRYPOINT, application Id 0, notifications through DAT_EVENT). The
# Linux build acquires the same virtual exposure through our DSM; every image must equal it
# pixel for pixel (the images are saved as BMP, which holds the pixels as they are).
# KESTRIX_PEERS_DIR: where win32/TWAINDSM.dll is (default: the shared peers beside the clone).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
win="$(cd "$1" && pwd)"; linux="$(cd "$2" && pwd)"
peers="${KESTRIX_PEERS_DIR:-$here/../../../shared/peers}"
[ -f "$peers/win32/TWAINDSM.dll" ] || peers=/work/shared/peers
dsm="$peers/win32/TWAINDSM.dll"
[ -f "$dsm" ] || { echo "main job: no TWAINDSM.dll in $peers/win32 (set KESTRIX_PEERS_DIR)" >&2; exit 1; }

job="$win/main-job"
rm -rf "$job"
mkdir -p "$job"
export WINEPREFIX="$job/prefix"
. "$here/wine-session.sh"
c="$WINEPREFIX/drive_c"
system="$c/windows/syswow64"; [ -d "$system" ] || system="$c/windows/system32"

# The installation.
out="$win/out"
runtime=(FreeImage.dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
source_dir="$c/windows/twain_32/Kestrix"
mkdir -p "$source_dir" "$c/kestrix-scan"
cp "$out/TWAINDS_Kestrix32.ds" "$out/Mirelo.dll" "$out/FpdSys.dll" "$out/kestrix-notice.exe" \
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
step() { echo "== $*"; }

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
grep -q "$name" "$job/list.txt" || { echo "main job: TWAINDSM.dll does not list the source" >&2; failed=1; }

for mechanism in memory native; do
  step "Windows: $mechanism transfer through TWAINDSM.dll, notified by callback, no DAT_EVENT"
  run "$mechanism" --source "$name" --xfer "$mechanism" --no-events -o "C:\\$mechanism.bmp"
  if grep -q "$no_callback" "$job/$mechanism.txt"; then
    echo "main job: TWAINDSM.dll took no callback" >&2; failed=1
  fi
done

step "Windows: the legacy way through Wine's TWAIN_32.dll"
# That manager loads only C:\Windows\twain_32\sane.ds (and gphoto2.ds): the source goes there
# under that name, for this test prefix only, and its DLLs are found on WINEPATH.
cp "$source_dir/TWAINDS_Kestrix32.ds" "$c/windows/twain_32/sane.ds"
cp -r "$out/platforms" "$c/windows/twain_32/"
WINEPATH='C:\windows\twain_32\Kestrix' WINEDLLOVERRIDES="$WINEDLLOVERRIDES;sane.ds=n" \
  run legacy --dsm TWAIN_32.dll --source "$name" --xfer memory -o 'C:\legacy.bmp'
grep -q "$no_callback" "$job/legacy.txt" ||
  { echo "main job: TWAIN_32.dll was expected to take no callback (notifications by DAT_EVENT)" >&2; failed=1; }

for image in memory native legacy; do
  if cmp -s "$job/linux.bmp" "$c/$image.bmp"; then
    echo "main job: $image transfer equals the Linux build's image pixel for pixel"
  else
    echo "main job: $image transfer differs from the Linux build's image ($c/$image.bmp)" >&2
    failed=1
  fi
done
exit $failed

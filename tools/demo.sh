#!/usr/bin/env bash
# The main job: a virtual sensor work directory registered for the data source, and one X-ray
# acquired through our DSM with kestrix-scan, exactly as an imaging program would.
#   tools/demo.sh [build folder]      (make demo runs it after building)
# Settings: KESTRIX_DEMO_DIR (default build/demo), KESTRIX_DEMO_SHOW_UI=1 to show the windows
# and press Scan yourself (needs a display), KESTRIX_DEMO_EVENTS=0 to acquire as a Linux TWAIN
# application does, without ever sending DAT_EVENT (the source runs its windows itself).
set -eu
build=${1:-build/release}
out=$(cd "$build/out" && pwd)
demo=${KESTRIX_DEMO_DIR:-$(pwd)/build/demo}
sensor="$demo/sensor"
image="$demo/xray.png"

rm -rf "$demo"
mkdir -p "$demo"

# The data source keeps its per-machine files under the common data folder: use our own.
export KESTRIX_DATA_ROOT="$demo/data"
ds_folder="$KESTRIX_DATA_ROOT/Kestrix/TwainDS"
mkdir -p "$ds_folder"

echo "== Creating a virtual sensor (size 2, 1300 x 1800) in $sensor"
"$out/kestrix-sensor" init "$sensor" --size 2

show_ui=${KESTRIX_DEMO_SHOW_UI:-0}
scan_events=()
if [ "${KESTRIX_DEMO_EVENTS:-1}" = 0 ]; then
  scan_events=(--no-events)
fi
echo "$sensor" > "$ds_folder/workdir_path.txt"
cat > "$ds_folder/datasource.ini" <<INI
[WorkDir]
SelectedID=0
Path=$sensor
[ADF]
Single_Mode=1
[Progress]
ShowUI=$show_ui
INI

if [ "$show_ui" = 1 ]; then
  scan_ui=(--show-ui)
  echo "== Acquiring with the source's windows: press Scan, then expose (kestrix-sensor expose $sensor)"
else
  scan_ui=()
  # No display: the windows run on Qt's offscreen platform. The source starts the acquisition
  # by itself ("Show UI?" off) and the virtual sensor takes its shot 1.5 s after arming.
  if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
  fi
  echo "== Acquiring one X-ray through the DSM (automatic start, automatic exposure)"
fi

"$out/kestrix-scan" --twain-dir "$out" --dsm "$out/libtwaindsm.so" \
  --source "Tavrendel Kestrix Sensor" --xfer memory "${scan_ui[@]}" "${scan_events[@]}" --output "$image"

echo
echo "The X-ray is in $image"
echo "The source's log (sensor, settings, the time of each phase): $(ls "$ds_folder"/*/datasource-*.log 2>/dev/null | head -1)"

#!/usr/bin/env bash
# Tests the Debian package: tools/package/test-deb.sh LINUX_BUILD DEB
# 1. Unpacked into a scratch root (dpkg -x), the installed kestrix-sensor makes a virtual
#    sensor and the installed kestrix-scan acquires one X-ray through the installed DSM from
#    the installed data source; the image must equal, pixel for pixel, the one the build
#    acquires from the same exposure.
# 2. With KESTRIX_PACKAGE_INSTALL=1, as root (CI's container): dpkg -i, the commands from the
#    PATH find the source in the DSM's own folder /usr/local/lib/twain and acquire; dpkg -r
#    leaves none of the package's files behind.
set -eu
build="$(cd "$1" && pwd)"; deb="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
work="$(dirname "$deb")/deb-test"
rm -rf "$work"; mkdir -p "$work"
name="Tavrendel Kestrix Sensor"
export QT_QPA_PLATFORM=offscreen KESTRIX_SIM_AUTO_SHOT_MS=300
failed=0
fail() { echo "package test: $*" >&2; failed=1; }

# A virtual sensor made by the given kestrix-sensor, registered in a data folder of its own.
sensor() { # kestrix-sensor data-folder
  "$1" init "$2/sensor" --size 2 > /dev/null
  printf '[Acquisition]\nTrigger_Threshold=2\nTrigger_Mode=6\nDelay_Time=500\nSensor_Type=2\nPost_Process=3\nSave_Raw=0\n' > "$2/sensor/Twain.ini"
  mkdir -p "$2/Kestrix/TwainDS"
  echo "$2/sensor" > "$2/Kestrix/TwainDS/workdir_path.txt"
  printf '[Progress]\nShowUI=0\n' > "$2/Kestrix/TwainDS/datasource.ini"
}

echo "== the build's image of the exposure"
sensor "$build/out/kestrix-sensor" "$work/build-data"
KESTRIX_DATA_ROOT="$work/build-data" "$build/out/kestrix-scan" --twain-dir "$build/out" \
  --dsm "$build/out/libtwaindsm.so" --source "$name" --xfer memory -o "$work/build.bmp" -q > "$work/build.txt" 2>&1 ||
  { cat "$work/build.txt" >&2; exit 1; }

echo "== unpacked into a scratch root"
root="$work/root"
dpkg -x "$deb" "$root"
lib="$root/usr/lib/kestrix"
sensor "$lib/kestrix-sensor" "$work/root-data"
KESTRIX_DATA_ROOT="$work/root-data" "$lib/kestrix-scan" --twain-dir "$root/usr/local/lib/twain" --list > "$work/root-list.txt" 2>&1 || true
grep -q "$name" "$work/root-list.txt" || fail "the installed DSM does not list the installed source"
grep -q "^DSM  *$lib/libtwaindsm.so" "$work/root-list.txt" || fail "the installed kestrix-scan does not load the DSM beside it"
KESTRIX_DATA_ROOT="$work/root-data" "$lib/kestrix-scan" --twain-dir "$root/usr/local/lib/twain" \
  --source "$name" --xfer memory -o "$work/root.bmp" -q > "$work/root.txt" 2>&1 ||
  { cat "$work/root.txt" >&2; fail "no image from the unpacked package"; }
if cmp -s "$work/build.bmp" "$work/root.bmp"; then
  echo "package test: the unpacked package's image equals the build's pixel for pixel"
else
  fail "the unpacked package's image differs from the build's"
fi

if [ "${KESTRIX_PACKAGE_INSTALL:-0}" = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "package test: dpkg -i needs root" >&2; exit 1; }
  echo "== dpkg -i"
  dpkg -i "$deb" > "$work/dpkg-i.txt" 2>&1 || { cat "$work/dpkg-i.txt" >&2; exit 1; }
  dpkg -L kestrix > "$work/files.txt"
  ( unset KESTRIX_TWAIN_DIR KESTRIX_DSM_DIR
    cd "$work"
    sensor kestrix-sensor "$work/system-data"
    KESTRIX_DATA_ROOT="$work/system-data" kestrix-scan --list > "$work/system-list.txt" 2>&1 &&
      grep -q "source.* in /usr/local/lib/twain " "$work/system-list.txt" && grep -q "$name" "$work/system-list.txt" &&
      grep -q "^DSM  */usr/lib/kestrix/libtwaindsm.so" "$work/system-list.txt" ||
      { echo "package test: the installed source is not listed from /usr/local/lib/twain" >&2; exit 1; }
    KESTRIX_DATA_ROOT="$work/system-data" kestrix-scan --source "$name" --xfer memory -o "$work/system.bmp" -q \
      > "$work/system.txt" 2>&1 || { cat "$work/system.txt" >&2; exit 1; } ) ||
    fail "the installed package does not acquire"
  cmp -s "$work/build.bmp" "$work/system.bmp" && echo "package test: the installed package's image equals the build's" ||
    fail "the installed package's image differs from the build's"
  echo "== dpkg -r"
  dpkg -r kestrix > "$work/dpkg-r.txt" 2>&1 || { cat "$work/dpkg-r.txt" >&2; exit 1; }
  left=""
  while read -r path; do
    [ -f "$path" ] || [ -L "$path" ] && left="$left $path"
  done < "$work/files.txt"
  [ -z "$left" ] && echo "package test: dpkg -r removed every file" || fail "files left after dpkg -r:$left"
fi
exit $failed

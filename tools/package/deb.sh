#!/usr/bin/env bash
# Builds the Debian package of the Linux build: tools/package/deb.sh LINUX_BUILD OUT_DIR
# writes OUT_DIR/kestrix_<version>_amd64.deb and OUT_DIR/lintian.txt (lintian's remarks).
#   /usr/local/lib/twain/kestrix/  the data source, Mirelo and FpdSys (found by their $ORIGIN
#                                  run path), its test image and the programs it starts:
#                                  where the TWAIN DSM searches
#   /usr/lib/kestrix/              kestrix-scan and kestrix-sensor, and the DSM kestrix-scan
#                                  loads from beside itself when it is told of no other
#   /usr/bin/                      the two commands (each starts its program in /usr/lib/kestrix)
#   /usr/share/man/man1/           their manual pages
# The run-time dependencies are those dpkg-shlibdeps finds in the binaries.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
tree="$(cd "$here/../.." && pwd)"
build="$(cd "$1" && pwd)"; mkdir -p "$2"; dest="$(cd "$2" && pwd)"
version="$(sed -n 's/^project(Kestrix VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")"
[ -n "$version" ] || { echo "deb.sh: no project version in CMakeLists.txt" >&2; exit 1; }
out="$build/out"
work="$dest/deb"
root="$work/root"
rm -rf "$work"
mkdir -p "$root/DEBIAN" "$root/usr/local/lib/twain/kestrix" "$root/usr/lib/kestrix" "$root/usr/bin" \
         "$root/usr/share/man/man1" "$root/usr/share/doc/kestrix" "$root/usr/share/lintian/overrides"

# Stripped copies (the build keeps its debug information).
lib() { install -m 644 "$1" "$2"; strip --strip-unneeded --remove-section=.comment --remove-section=.note "$2/$(basename "$1")"; }
program() { install -m 755 "$1" "$2"; strip --remove-section=.comment --remove-section=.note "$2/$(basename "$1")"; }
source_dir="$root/usr/local/lib/twain/kestrix"
lib "$out/TWAINDS_Kestrix32.ds" "$source_dir"
lib "$out/libMirelo.so" "$source_dir"
lib "$out/libFpdSys.so" "$source_dir"
install -m 644 "$out/Tavrendel_Twain.png" "$source_dir"
# Programs the source starts from beside itself (the error notice, in builds that have it).
[ -f "$out/kestrix-notice" ] && program "$out/kestrix-notice" "$source_dir"
program "$out/kestrix-scan" "$root/usr/lib/kestrix"
program "$out/kestrix-sensor" "$root/usr/lib/kestrix"
lib "$out/libtwaindsm.so" "$root/usr/lib/kestrix"
for command in kestrix-scan kestrix-sensor; do
  printf '#!/bin/sh\n# Started from its own folder, %s finds the files installed beside it.\nexec /usr/lib/kestrix/%s "$@"\n' \
    "$command" "$command" > "$root/usr/bin/$command"
  chmod 755 "$root/usr/bin/$command"
  gzip -9n < "$tree/docs/man/$command.1" > "$root/usr/share/man/man1/$command.1.gz"
done

cat > "$root/usr/share/doc/kestrix/copyright" <<COPYRIGHT
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Kestrix
Upstream-Contact: Varnel Medical Technology

Files: *
Copyright: 2027 Varnel Medical Technology
License: proprietary
 All rights reserved. The Tavrendel Kestrix TWAIN data source, the Mirelo sensor library, the
 virtual detector and the commands kestrix-scan and kestrix-sensor.
COPYRIGHT
printf 'kestrix (%s) stable; urgency=medium\n\n  * Release %s.\n\n -- Varnel Medical Technology <support@varnel-medical.example>  %s\n' \
  "$version" "$version" "$(date -R -d @"${SOURCE_DATE_EPOCH:-$(git -C "$tree" log -1 --format=%ct 2>/dev/null || date +%s)}")" |
  gzip -9n > "$root/usr/share/doc/kestrix/changelog.gz"

# What lintian reports and why it stays: the TWAIN DSM on Linux searches only below its
# compiled-in /usr/local/lib/twain, so the source must lie there, against Debian's rule that
# packages keep out of /usr/local.
cat > "$root/usr/share/lintian/overrides/kestrix" <<'OVERRIDES'
# The TWAIN Data Source Manager finds data sources only below its compiled-in folder
# /usr/local/lib/twain: the data source and the libraries it loads from beside itself live there.
kestrix: dir-in-usr-local [usr/local/lib/*]
kestrix: file-in-usr-local [usr/local/lib/twain/kestrix/*]
kestrix: file-in-unusual-dir [usr/local/lib/twain/kestrix/*]
OVERRIDES

# The libraries' dependencies, as dpkg-shlibdeps reads them (it wants a debian/control).
mkdir -p "$work/shlibs/debian"
printf 'Source: kestrix\n\nPackage: kestrix\nArchitecture: amd64\n' > "$work/shlibs/debian/control"
# shellcheck disable=SC2046  # our file names have no spaces
depends="$(cd "$work/shlibs" && dpkg-shlibdeps -O --ignore-missing-info \
  -l"$source_dir" -l"$root/usr/lib/kestrix" \
  "$source_dir"/*.ds "$source_dir"/*.so $(find "$source_dir" -maxdepth 1 -type f -perm -u+x ! -name '*.so' ! -name '*.ds') \
  "$root/usr/lib/kestrix"/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed_size="$(du -sk --exclude=DEBIAN "$root" | cut -f1)"
cat > "$root/DEBIAN/control" <<CONTROL
Package: kestrix
Version: $version
Architecture: amd64
Maintainer: Varnel Medical Technology <support@varnel-medical.example>
Installed-Size: $installed_size
Depends: $depends
Section: graphics
Priority: optional
Description: TWAIN data source for the Tavrendel Kestrix intraoral X-ray sensor
 The TWAIN 2.4 data source of the Tavrendel Kestrix Sensor, installed where
 the TWAIN Data Source Manager looks for sources (/usr/local/lib/twain/kestrix),
 with the sensor library Mirelo and the detector library (here the virtual
 detector, for use without the sensor).
 .
 kestrix-scan acquires an image through the Data Source Manager as an imaging
 program does; kestrix-sensor makes and exposes the virtual sensor.
CONTROL
(cd "$root" && find usr -type f -printf '%P\n' | sort | sed 's|^|usr/|' | xargs md5sum > DEBIAN/md5sums)
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"

deb="$dest/kestrix_${version}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
if command -v lintian >/dev/null; then
  lintian --show-overrides "$deb" 2>&1 | grep -v 'running with root privileges' > "$dest/lintian.txt" || true
  cat "$dest/lintian.txt" >&2
fi

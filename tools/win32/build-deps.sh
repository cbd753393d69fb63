#!/usr/bin/env bash
# Cross-builds the libraries of the Windows builds (mingw-w64, posix threads; 32-bit i686 or
# 64-bit x86_64) from their Debian 12 sources into a cache outside the clone, a folder per
# triplet (the 32-bit one at the cache's top, where it has always been):
#   ${KESTRIX_WIN32_CACHE:-$HOME/.cache/kestrix-win32}/<library>-<version>-<recipe>/          i686
#   ${KESTRIX_WIN32_CACHE:-$HOME/.cache/kestrix-win32}/x86_64-w64-mingw32/<library>-...-<recipe>/
# The Debian sources are fetched once into the cache's src/ and shared by both triplets.
# A library is built only when its folder is missing (a folder without its stamp is rebuilt).
# Usage: tools/win32/build-deps.sh [--arch i686|x86_64] [--prefixes|--check]
#   --arch      the target (default i686);
#   --prefixes  print the install folders, separated by ';', and build nothing;
#   --check     build nothing; exit 0 when every library is built, else 1.
# JOBS sets the parallel jobs (default: all cores).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
top="${KESTRIX_WIN32_CACHE:-$HOME/.cache/kestrix-win32}"
jobs="${JOBS:-$(nproc)}"
arch=i686
print_prefixes=0
check=0
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) arch="$2"; shift 2 ;;
    --prefixes) print_prefixes=1; shift ;;
    --check) check=1; shift ;;
    *) echo "build-deps.sh: unknown argument '$1'" >&2; exit 2 ;;
  esac
done
case "$arch" in
  i686)   host=i686-w64-mingw32; cache="$top" ;;
  x86_64) host=x86_64-w64-mingw32; cache="$top/$host" ;;
  *) echo "build-deps.sh: unknown --arch '$arch' (i686 or x86_64)" >&2; exit 2 ;;
esac
toolchain="$here/../../cmake/mingw-$arch.cmake"

# Upstream version and the revision of our recipe: a change of either builds a new folder.
zlib_key=zlib-1.2.13-1
png_key=libpng-1.6.39-1
tiff_key=tiff-4.5.0-1
freeimage_key=freeimage-3.18.0-1
gtest_key=googletest-1.12.1-1
qt_key=qtbase-5.15.8-4

prefixes() {
  local p out=""
  for p in $zlib_key $png_key $tiff_key $freeimage_key $gtest_key $qt_key; do
    out="$out${out:+;}$cache/$p"
  done
  echo "$out"
}
if [ $print_prefixes = 1 ]; then prefixes; exit 0; fi
if [ $check = 1 ]; then
  for p in $zlib_key $png_key $tiff_key $freeimage_key $gtest_key $qt_key; do
    [ -f "$cache/$p/.built" ] || exit 1
  done
  exit 0
fi

mkdir -p "$top/src" "$cache/build" "$cache/bin"
log() { echo "windows deps ($arch): $*" >&2; }

# The compilers with posix threads under the plain names that make files and Qt's mkspec use.
for tool in gcc g++; do
  ln -sf "/usr/bin/$host-$tool-posix" "$cache/bin/$host-$tool"
done
export PATH="$cache/bin:$PATH"

# Debian source packages, fetched with an apt configuration of our own (never the system's).
apt_dir="$top/apt"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
debian_source() { # package folder-glob -> prints the unpacked folder
  local package="$1" glob="$2" dir
  dir=$(ls -d "$top/src/"$glob 2>/dev/null | head -1 || true)
  if [ -z "$dir" ]; then
    if [ ! -s "$apt_dir/lists-ready" ]; then
      mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
      printf '%s\n' "deb-src http://deb.debian.org/debian bookworm main" \
                    "deb-src http://deb.debian.org/debian bookworm-updates main" > "$apt_dir/sources.list"
      apt-get "${apt_opts[@]}" update -qq >&2
      date > "$apt_dir/lists-ready"
    fi
    (cd "$top/src" && apt-get "${apt_opts[@]}" source -qq "$package" >&2)
    dir=$(ls -d "$top/src/"$glob | head -1)
  fi
  echo "$dir"
}

done_stamp() { [ -f "$cache/$1/.built" ]; }
start() { rm -rf "$cache/$1" "$cache/build/$1"; mkdir -p "$cache/build/$1"; log "building $1"; }
finish() { date > "$cache/$1/.built"; log "$1 ready"; }

cmake_cross() { # source build prefix extra-args...
  local src="$1" build="$2" prefix="$3"; shift 3
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$(prefixes)" "$@" >&2
  cmake --build "$build" -j "$jobs" >&2
  cmake --install "$build" >&2
}

# zlib, libpng and libtiff as static libraries: FreeImage.dll carries them inside.
build_zlib() {
  done_stamp $zlib_key && return 0
  local src; src=$(debian_source zlib 'zlib-1.2.13*')
  start $zlib_key
  # Only the static library (Debian's source has no resource file for the DLL).
  local build="$cache/build/$zlib_key" prefix="$cache/$zlib_key"
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" >&2
  cmake --build "$build" -j "$jobs" --target zlibstatic >&2
  install -D -m 644 "$build/libzlibstatic.a" "$prefix/lib/libzlibstatic.a"
  install -D -m 644 "$src/zlib.h" "$prefix/include/zlib.h"
  install -D -m 644 "$build/zconf.h" "$prefix/include/zconf.h"
  finish $zlib_key
}
zlib_args() {
  echo "-DZLIB_LIBRARY=$cache/$zlib_key/lib/libzlibstatic.a -DZLIB_INCLUDE_DIR=$cache/$zlib_key/include"
}

build_png() {
  done_stamp $png_key && return 0
  local src; src=$(debian_source libpng1.6 'libpng1.6-1.6.39*')
  start $png_key
  # shellcheck disable=SC2046
  cmake_cross "$src" "$cache/build/$png_key" "$cache/$png_key" $(zlib_args) \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
  finish $png_key
}

build_tiff() {
  done_stamp $tiff_key && return 0
  local src; src=$(debian_source tiff 'tiff-4.5.0*')
  start $tiff_key
  # shellcheck disable=SC2046
  cmake_cross "$src" "$cache/build/$tiff_key" "$cache/$tiff_key" $(zlib_args) \
    -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
    -Dcxx=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF \
    -Dlibdeflate=OFF -Dzlib=ON -Dpixarlog=ON
  finish $tiff_key
}

# FreeImage for BMP, PNG and TIFF only (Debian's source has the other codecs removed).
build_freeimage() {
  done_stamp $freeimage_key && return 0
  local src; src=$(debian_source freeimage 'freeimage-3.18.0*')
  start $freeimage_key
  # shellcheck disable=SC2046
  cmake_cross "$here/freeimage" "$cache/build/$freeimage_key" "$cache/$freeimage_key" $(zlib_args) \
    -DFREEIMAGE_SOURCE="$src" -DPNG_ROOT="$cache/$png_key" -DTIFF_ROOT="$cache/$tiff_key"
  finish $freeimage_key
}

# GoogleTest from Debian's googletest package (/usr/src/googletest).
build_gtest() {
  done_stamp $gtest_key && return 0
  start $gtest_key
  cmake_cross /usr/src/googletest "$cache/build/$gtest_key" "$cache/$gtest_key" \
    -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
  finish $gtest_key
}

# Qt: core, gui, widgets, concurrent and testlib with the offscreen and Windows platform
# plug-ins, and only the parts of them that the data source and its tests use: no network, SQL,
# XML, D-Bus, OpenGL, printing or tablets (the Windows plug-in's tablet support needs wintab.h,
# which Debian's source does not carry), none of the widgets and documents we have no use for.
# Compiled with -O1: the data source's image work is its own; Qt draws its dialogs.
qt_features_off="network sql xml printer tabletevent sessionmanager graphicsview statemachine
  mdiarea dockwidget toolbox calendarwidget datetimeedit undocommand undostack
  undogroup undoview textodfwriter textmarkdownreader textmarkdownwriter wizard colordialog
  fontdialog lcdnumber dial splashscreen keysequenceedit gestures pdf picture sharedmemory
  systemsemaphore itemmodeltester movie process"
build_qt() {
  done_stamp $qt_key && return 0
  local src; src=$(debian_source qtbase-opensource-src 'qtbase-opensource-src-5.15.8*')
  sed -i 's/^QMAKE_CFLAGS_OPTIMIZE *= *-O2$/QMAKE_CFLAGS_OPTIMIZE = -O1/' "$src/mkspecs/common/gcc-base.conf"
  start $qt_key
  local off="" f
  for f in $qt_features_off; do off="$off -no-feature-$f"; done
  # shellcheck disable=SC2086
  (cd "$cache/build/$qt_key" &&
   "$src/configure" -prefix "$cache/$qt_key" -xplatform win32-g++ -device-option CROSS_COMPILE=$host- \
     -opensource -confirm-license -release -shared -strip -silent -nomake examples -nomake tests \
     -no-opengl -no-dbus -no-icu -no-vulkan -no-direct2d -no-fontconfig -no-libjpeg -no-gif -no-ico \
     -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-freetype $off >&2 &&
   make -j "$jobs" >&2 && make install >&2)
  finish $qt_key
}

for lib in ${KESTRIX_WIN32_ONLY:-zlib png tiff freeimage gtest qt}; do
  build_$lib
done

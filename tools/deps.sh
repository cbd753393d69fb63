#!/usr/bin/env bash
# Installs the Debian packages a make target needs, or, when not root, prints the one
# apt-get line that would. Usage: tools/deps.sh build|test|bench|fuzz|demo|windows|package
set -eu
build="cmake ninja-build g++ pkg-config qtbase5-dev qtbase5-private-dev libfreeimage-dev libdcmtk-dev"
case "${1:-build}" in
  build|demo) want="$build" ;;
  # mono: a managed program (C#, compiled with mcs) that loads the DSM and the source.
  test)       want="$build libgtest-dev libgmock-dev clang libclang-rt-14-dev xvfb xauth xdotool libxtst-dev dcmtk dicom3tools
                    mono-runtime mono-mcs" ;;
  bench)      want="$build libbenchmark-dev libopencv-dev python3" ;;
  fuzz)       want="$build clang libclang-rt-14-dev" ;;
  # The Windows builds: the cross compilers (i686, x86_64) with posix threads, Wine (32- and
  # 64-bit), Xvfb for the Windows platform plug-in, the tools that fetch and build the Debian
  # sources of the libraries, and GoogleTest's sources.
  windows)    want="cmake ninja-build make g++ pkg-config perl dpkg-dev xz-utils bzip2 g++-mingw-w64-i686-posix
                    gcc-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
                    wine wine32:i386 wine64 fonts-wine fonts-dejavu-core xvfb xauth googletest" ;;
  # The setup program (NSIS; xdotool drives its uninstaller in the test) and the Debian
  # package (dpkg-deb, dpkg-shlibdeps, lintian).
  package)    want="$build nsis lintian dpkg-dev xdotool" ;;
  *) echo "deps.sh: unknown target '$1'" >&2; exit 2 ;;
esac
missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  case "$missing" in *:i386*) arch="sudo dpkg --add-architecture i386 && " ;; *) arch="" ;; esac
  echo "  ${arch}sudo apt-get update && sudo apt-get install -y$missing" >&2
  exit 1
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Wine's 32-bit half comes from the i386 architecture.
case "$missing" in *:i386*) dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 ;; esac
apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing

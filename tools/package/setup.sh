#!/usr/bin/env bash
# Builds the Windows setup program with NSIS:
#   tools/package/setup.sh WIN32_BUILD WIN64_BUILD OUT_DIR   -> OUT_DIR/Kestrix-Setup-<version>.exe
# The files of each build are staged first: the data source with the DLLs it needs (found by
# following the DLL imports from the build's output folder) and its platform plug-ins; the two
# commands with theirs. The uninstaller deletes exactly the files staged.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
tree="$(cd "$here/../.." && pwd)"
win32="$(cd "$1" && pwd)/out"; win64="$(cd "$2" && pwd)/out"; mkdir -p "$3"; dest="$(cd "$3" && pwd)"
version="$(sed -n 's/^project(Kestrix VERSION \([0-9.]*\).*/\1/p' "$tree/CMakeLists.txt")"
stage="$dest/setup"
rm -rf "$stage"; mkdir -p "$stage"

# The files of `out` that the given ones need, themselves included (DLLs of the system are not
# in `out` and stay out).
closure() { # objdump out files...
  local objdump="$1" out="$2"; shift 2
  local todo=("$@") seen=" " f dll
  while [ ${#todo[@]} -gt 0 ]; do
    f="${todo[0]}"; todo=("${todo[@]:1}")
    case "$seen" in *" $f "*) continue ;; esac
    seen="$seen$f "
    echo "$f"
    for dll in $("$objdump" -p "$out/$f" | sed -n 's/^\s*DLL Name: //p'); do
      [ -f "$out/$dll" ] && todo+=("$dll")
    done
  done
}
# Copies without their debug information (the build keeps it): the binutils of the objdump's
# triplet strip them.
stage_files() { # objdump out folder files...
  local objdump="$1" out="$2" folder="$stage/$3"; shift 3
  mkdir -p "$folder"
  local f
  for f in $(closure "$objdump" "$out" "$@" | sort -u); do
    cp "$out/$f" "$folder/"
    "${objdump%objdump}strip" --strip-debug "$folder/$(basename "$f")"
  done
}
stage_width() { # bits objdump out
  local bits="$1" objdump="$2" out="$3" plugins p
  plugins=$(cd "$out" && ls platforms/qoffscreen.dll platforms/qwindows.dll)
  # Programs the source starts from beside itself (the error notice, in builds that have it).
  local helpers=""
  [ -f "$out/kestrix-notice.exe" ] && helpers="kestrix-notice.exe"
  stage_files "$objdump" "$out" "source$bits" "TWAINDS_Kestrix$bits.ds" FpdSys.dll $helpers $plugins
  rm -rf "$stage/source$bits/platforms"
  mkdir -p "$stage/source$bits/platforms"
  for p in $plugins; do mv "$stage/source$bits/$(basename "$p")" "$stage/source$bits/platforms/"; done
  cp "$out/Tavrendel_Twain.png" "$stage/source$bits/"
  stage_files "$objdump" "$out" "tools$bits" kestrix-scan.exe kestrix-sensor.exe
}
stage_width 32 i686-w64-mingw32-objdump "$win32"
stage_width 64 x86_64-w64-mingw32-objdump "$win64"
[ -f "$stage/source64/TWAINDS_Kestrix64.ds" ] || { echo "setup.sh: no 64-bit source in $win64" >&2; exit 1; }

# What the uninstaller deletes: the staged files, by name, and then their folders if empty.
{
  for part in "source32:\$WINDIR\\twain_32\\Kestrix" "tools32:\$INSTDIR" \
              "source64:\$WINDIR\\twain_64\\Kestrix" "tools64:\$INSTDIR\\x64"; do
    folder="${part%%:*}"; target="${part#*:}"
    case "$folder" in *64) echo '${If} ${RunningX64}' ;; esac
    (cd "$stage/$folder" && find . -type f | sed 's|^\./||; s|/|\\|g' | sort) | while read -r f; do
      echo "  Delete \"$target\\$f\""
    done
    (cd "$stage/$folder" && find . -mindepth 1 -type d | sed 's|^\./||; s|/|\\|g' | sort -r) | while read -r d; do
      echo "  RMDir \"$target\\$d\""
    done
    echo "  RMDir \"$target\""
    case "$folder" in *64) echo '${EndIf}' ;; esac
  done
} > "$stage/uninstall-files.nsh"

exe="$dest/Kestrix-Setup-$version.exe"
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$exe" "$here/kestrix-setup.nsi" >&2
echo "$exe"

#!/usr/bin/env bash
# The 32-bit Windows build: cross-compiled with mingw-w64, then the whole
# end-to-end suite run against korvane.exe under Wine, expecting the same
# bytes as from the Linux build.
set -euo pipefail
cd "$(dirname "$0")/../.."

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  apt-get update -qq
fi
apt-get install -y -qq g++-mingw-w64-i686-posix wine wine32:i386 >/dev/null

cmake --preset windows-x86
cmake --build --preset windows-x86

# Only the system's DLLs may be needed.
if i686-w64-mingw32-objdump -p build/windows-x86/korvane.exe | grep 'DLL Name' |
    grep -viE 'kernel32|msvcrt'; then
  echo "korvane.exe needs a DLL beyond the system's" >&2
  exit 1
fi

export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$(mktemp -d)}"
# The first start creates the prefix; a Wine that cannot run fails here.
wine build/windows-x86/korvane.exe >/dev/null 2>&1 || true
test -d "$WINEPREFIX/drive_c" || { echo "Wine could not create its prefix" >&2; exit 1; }
# One wine server for the whole run, started here rather than by a test.
. scripts/lib/wine_server.sh
start_wine_server
trap 'wineserver -k 2>/dev/null || true' EXIT

KORVANE_EXE="$PWD/build/windows-x86/korvane.exe" KORVANE_WRAPPER=wine \
  ctest --test-dir build/default -L e2e --output-on-failure --no-tests=error

# Both builds on real tables: the same version line, exit status and bytes.
corpus="../shared/corpus"
if [ -d "$corpus" ]; then
  work=$(mktemp -d)
  compared=0
  for table in "$corpus"/*.dbf "$corpus"/*.DBF; do
    [ -e "$table" ] || continue
    for build in linux windows; do
      mkdir -p "$work/$build"
      cp "$table" "$work/$build/t.dbf"
      printf 't.dbf\r\n' >"$work/$build/korvane.ini"
    done
    linux_status=0; windows_status=0
    (cd "$work/linux" && "$OLDPWD/build/default/korvane" >stdout 2>/dev/null) || linux_status=$?
    (cd "$work/windows" && wine "$OLDPWD/build/windows-x86/korvane.exe" >stdout 2>/dev/null) ||
      windows_status=$?
    linux_doc=absent; windows_doc=absent
    [ -e "$work/linux/t.xml" ] && linux_doc=present
    [ -e "$work/windows/t.xml" ] && windows_doc=present
    if [ "$linux_status" != "$windows_status" ] || [ "$linux_doc" != "$windows_doc" ] ||
        ! cmp -s "$work/linux/stdout" "$work/windows/stdout"; then
      echo "builds differ on $table" >&2; exit 1
    fi
    if [ "$linux_doc" = present ] && ! cmp "$work/linux/t.xml" "$work/windows/t.xml"; then
      echo "builds write different documents for $table" >&2; exit 1
    fi
    rm -rf "$work/linux" "$work/windows"
    compared=$((compared + 1))
  done
  rm -rf "$work"
  echo "Linux and Windows builds agree on $compared corpus tables"
fi

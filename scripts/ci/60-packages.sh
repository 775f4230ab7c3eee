#!/usr/bin/env bash
# The packages users get: the Debian package, installed on this machine as a
# user would install it, and the Windows zip, unpacked and run under Wine.
# Each must convert the bundled example to exactly examples/expected/Kunden.xml,
# and the manual page must render without a warning.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
. scripts/lib/common.sh

ci_install_wine cmake g++ libgtest-dev dpkg-dev file gzip groff-base lintian mandoc man-db unzip \
  g++-mingw-w64-i686-posix

fail() {
  echo "60-packages: $*" >&2
  exit 1
}

# Fails unless the page renders through both formatters without a message.
lint_man_page() {
  local page=$1 messages
  messages=$( (groff -ww -z -man "$page" && mandoc -T lint "$page") 2>&1) ||
    fail "the manual page $2 does not render cleanly: $messages"
  [ -z "$messages" ] || fail "the manual page $2 draws warnings: $messages"
}

# Converts the example in directory $2 with the command that follows (run
# inside that directory) and compares what it prints and writes with the
# expected bytes.
check_example_run() {
  local label=$1 dir=$2
  shift 2
  (cd "$dir" && "$@" >stdout 2>stderr) || fail "$label: exit status $? ($(cat "$dir/stderr"))"
  [ ! -s "$dir/stderr" ] || fail "$label: wrote to standard error: $(cat "$dir/stderr")"
  cmp "$dir/stdout" <(printf 'DBF Typ 3 0x03\r\n') || fail "$label: wrong version line"
  cmp "$dir/Kunden.xml" "$repo/examples/expected/Kunden.xml" || fail "$label: wrong document"
  echo "$label: the example converts to the expected bytes"
}

# The version of project() in CMakeLists.txt names both packages.
version=$(sed -n 's/^project(korvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
[ "$(dpkg-parsechangelog -l packaging/changelog -S Version)" = "$version" ] ||
  fail "packaging/changelog does not begin with version $version"

. scripts/lib/ordinary_user.sh
. scripts/lib/windows.sh

work=$(mktemp -d)
cleanup() {
  # Wine's server, whose prefix may be in $work, must end before its files go.
  stop_wine
  rm -rf "$work"
}
trap cleanup EXIT

lint_man_page man/korvane.1 man/korvane.1
grep -q "^\\.TH KORVANE 1 [0-9-]* \"korvane $version\"" man/korvane.1 ||
  fail "man/korvane.1 does not name version $version in its .TH line"
# The page's example shows the bundled settings and the very document they
# give (less the byte order mark and the CRs): each .EX block of the page
# goes to a file of its own, with roff's \- read as -.
mkdir "$work/man-examples"
awk -v dir="$work/man-examples" '
  /^\.EX$/ { count++; inside = 1; printf "" >(dir "/" count); next }
  /^\.EE$/ { inside = 0; next }
  inside { gsub(/\\-/, "-"); print >>(dir "/" count) }' man/korvane.1
tr -d '\r' <examples/korvane.ini >"$work/example.ini"
tail -c +4 examples/expected/Kunden.xml | tr -d '\r' >"$work/example.xml"
for shown in example.ini:examples/korvane.ini example.xml:examples/expected/Kunden.xml; do
  found=no
  for block in "$work"/man-examples/*; do
    if cmp -s "$block" "$work/${shown%%:*}"; then found=yes; fi
  done
  [ "$found" = yes ] || fail "the manual page's example does not show ${shown#*:}"
done

# --- Debian package ---------------------------------------------------------
ci_build_preset default
rm -f build/default/korvane_*.deb
cpack --preset deb
debs=(build/default/korvane_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  fail "cpack made no single korvane_*.deb"
fi
deb=${debs[0]}

for field in Package:korvane "Version:$version" Section:utils \
    "Architecture:$(dpkg --print-architecture)"; do
  value=$(dpkg-deb -f "$deb" "${field%%:*}")
  [ "$value" = "${field#*:}" ] || fail "$deb: ${field%%:*} is '$value', not '${field#*:}'"
done
[[ "$(dpkg-deb -f "$deb" Depends)" == *libc6* ]] || fail "$deb: Depends does not name libc6"
[[ "$(dpkg-deb -f "$deb" Maintainer)" == "Korvane developers <"* ]] || fail "$deb: no maintainer"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "$deb: no long description"

# Lintian on the package: no error and no warning at all, and none of any
# level about the copyright file (machine-readable, naming its licence).
lintian --allow-root --display-level '>=info' "$deb" >"$work/lintian" 2>&1 || true
if grep -E '^[EW]: ' "$work/lintian" || grep -iE '^[A-Z]: .*copyright' "$work/lintian"; then
  fail "lintian finds fault with $deb"
fi
grep -qx 'License: Expat' packaging/copyright || fail "packaging/copyright names no Expat licence"

dpkg-deb -c "$deb" | awk '{print $6}' | sort >"$work/contents"
doc=./usr/share/doc/korvane
for path in ./usr/bin/korvane ./usr/share/man/man1/korvane.1.gz "$doc/copyright" "$doc/changelog.gz" \
    "$doc/README.md" "$doc/examples/korvane.ini" "$doc/examples/Kunden.dbf"; do
  grep -qx "$path" "$work/contents" || fail "$deb does not hold $path"
done

if dpkg -s korvane >/dev/null 2>&1; then
  apt-get remove -y -qq korvane >/dev/null
fi
ci_install "./$deb"
[ "$(command -v korvane)" = /usr/bin/korvane ] || fail "korvane is not /usr/bin/korvane after install"

# The page as installed: gzip -9n (maximum compression, no name, no time),
# the very text of man/korvane.1, found by man, and clean in both formatters.
page=/usr/share/man/man1/korvane.1.gz
[ "$(od -An -tx1 -N10 "$page" | tr -d ' ')" = 1f8b0800000000000203 ] ||
  fail "$page is not compressed with gzip -9n"
zcat "$page" | cmp - man/korvane.1 || fail "$page is not man/korvane.1"
[ "$(man -w korvane)" = "$page" ] || fail "man does not find $page"
zcat "$page" >"$work/korvane.1"
lint_man_page "$work/korvane.1" "$page"
messages=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$work/korvane.txt") ||
  fail "man -l $page failed: $messages"
[ -z "$messages" ] || fail "man -l $page warns: $messages"
grep -q 'EXIT STATUS' "$work/korvane.txt" || fail "man -l $page shows no EXIT STATUS"

mkdir "$work/deb"
cp /usr/share/doc/korvane/examples/korvane.ini /usr/share/doc/korvane/examples/Kunden.dbf "$work/deb/"
check_example_run "installed /usr/bin/korvane" "$work/deb" /usr/bin/korvane
# The whole end-to-end suite, against the program as installed.
run_e2e_suite /usr/bin/korvane

apt-get remove -y -qq korvane >/dev/null
! dpkg -s korvane >/dev/null 2>&1 || fail "korvane is still installed after removal"

# --- Windows zip ------------------------------------------------------------
ci_build_preset windows-x86
rm -f build/windows-x86/korvane-*.zip
cpack --preset windows-zip
top=korvane-$version-win32
zip=build/windows-x86/$top.zip
[ -f "$zip" ] || fail "cpack made no $zip"

unzip -Z1 "$zip" | sort >"$work/zip-contents"
printf "$top/%s\n" Kunden.dbf LICENSE.txt README.txt korvane.exe korvane.ini | sort |
  cmp - "$work/zip-contents" || fail "the zip holds other files than expected: $(cat "$work/zip-contents")"

mkdir "$work/zip"
unzip -q "$zip" -d "$work/zip"
folder=$work/zip/$top
cmp "$folder/korvane.ini" examples/korvane.ini || fail "the zip's korvane.ini is not the example"
cmp "$folder/Kunden.dbf" examples/Kunden.dbf || fail "the zip's Kunden.dbf is not the example"
sed 's/$/\r/' packaging/README-windows.txt | cmp - "$folder/README.txt" ||
  fail "README.txt is not packaging/README-windows.txt with CR LF"
sed 's/$/\r/' LICENSE | cmp - "$folder/LICENSE.txt" || fail "LICENSE.txt is not LICENSE with CR LF"
check_system_dlls_only "$folder/korvane.exe" || fail "the zip's korvane.exe is not linked statically"

# One wine server for the whole run, started here rather than by a test.
export WINEPREFIX="${WINEPREFIX:-$work/wineprefix}"
start_wine || fail "Wine cannot run the zip's korvane.exe"

# Run in a copy of the unpacked folder, as a user runs it in the folder.
cp -r "$folder" "$work/zip-run"
check_example_run "korvane.exe from the zip" "$work/zip-run" wine korvane.exe
# The whole end-to-end suite, against korvane.exe as shipped.
run_e2e_suite "$folder/korvane.exe" wine

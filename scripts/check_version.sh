#!/usr/bin/env bash
# Fails unless every place that names the release names the same version:
# the CMake project (and with it the package and zip names), the Debian
# changelog, CHANGELOG.md, the manual page's header and the README's install
# commands. Run by .ci/run before anything is built. Given a built
# korvane.exe, it also checks the version resource in it (FileVersion,
# ProductVersion and the fixed file version, ProductName, LegalCopyright).
set -euo pipefail
cd "$(dirname "$0")/.."

fail() {
  echo "check_version: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(korvane VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "CMakeLists.txt: no project(korvane VERSION x.y.z ...)"

# packaging/changelog: the first entry is this version, with a dated trailer.
first=$(sed -n '1s/^korvane (\([^)]*\)) .*/\1/p' packaging/changelog)
[ "$first" = "$version" ] || fail "packaging/changelog begins with '$first', not $version"
trailer=$(grep -m1 '^ -- ' packaging/changelog)
date -d "${trailer##*>  }" >/dev/null 2>&1 || fail "packaging/changelog: no date in '$trailer'"

# CHANGELOG.md: the newest release heading is this version, dated.
heading=$(grep -m1 -E '^## \[[0-9]' CHANGELOG.md || true)
[[ "$heading" =~ ^##\ \[([^]]*)\]\ -\ [0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] &&
  [ "${BASH_REMATCH[1]}" = "$version" ] ||
  fail "CHANGELOG.md: the newest release is '$heading', not '## [$version] - YYYY-MM-DD'"

# The manual page's header.
grep -q "^\.TH KORVANE 1 [0-9-]* \"korvane $version\"" man/korvane.1 ||
  fail "man/korvane.1: the .TH line does not name korvane $version"

# The README's install commands name the files the build makes.
for name in "korvane_${version}_amd64.deb" "korvane-${version}-win32.zip"; do
  grep -qF "$name" README.md || fail "README.md does not name $name"
done
others=$(grep -oE 'korvane(_|-)[0-9]+\.[0-9]+\.[0-9]+' README.md | grep -vF "$version" || true)
[ -z "$others" ] || fail "README.md names other versions: $others"

echo "version $version agrees in CMakeLists.txt, packaging/changelog, CHANGELOG.md, man/korvane.1 and README.md"

# The version resource of a built korvane.exe: its strings are UTF-16LE
# key/value pairs, each value after the key's NUL and padding to 4 bytes;
# the fixed part begins with the signature 0xFEEF04BD and holds the file
# and product versions as major << 16 | minor, patch << 16 | 0.
if [ $# -gt 0 ]; then
  exe=$1
  [ -f "$exe" ] || fail "$exe: no such file"
  python3 - "$exe" "$version" <<'PYTHON' || fail "$exe: the version resource does not name $version"
import struct
import sys

data = open(sys.argv[1], "rb").read()
version = sys.argv[2]


def value(key):
    marker = (key + "\0").encode("utf-16le")
    at = data.find(marker)
    if at < 0:
        sys.exit(f"no {key} in the version resource")
    at += len(marker)
    while data[at:at + 2] == b"\0\0":
        at += 2
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16le")


for key in ("FileVersion", "ProductVersion"):
    if value(key) != version:
        sys.exit(f"{key} is {value(key)!r}, not {version}")
for key in ("ProductName", "LegalCopyright"):
    if not value(key):
        sys.exit(f"{key} is empty")
fixed = data.find(struct.pack("<I", 0xFEEF04BD))
if fixed < 0:
    sys.exit("no fixed file version")
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, fixed + 8)
major, minor, patch = (int(part) for part in version.split("."))
expected = (major << 16 | minor, patch << 16)
if (file_ms, file_ls) != expected or (product_ms, product_ls) != expected:
    sys.exit("the fixed file or product version differs")
print(f"{sys.argv[1]}: version resource {version}, {value('ProductName')}, {value('LegalCopyright')}")
PYTHON
fi

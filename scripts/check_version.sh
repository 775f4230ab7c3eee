#!/usr/bin/env bash
# Fails unless every place that names the release names the same version:
# the CMake project (and with it the package and zip names), the Debian
# changelog, CHANGELOG.md, the manual page's header and the README's install
# commands. Run by .ci/run before anything is built.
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

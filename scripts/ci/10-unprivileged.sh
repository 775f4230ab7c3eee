#!/usr/bin/env bash
# The end-to-end suite once more as an ordinary user: CI runs as root, who may
# write anywhere, so the tests of unwritable places and of a settings file
# the user may not write skip themselves there. The binaries and the example
# are copied where that user can read them (the clone may sit in root's home),
# and the test program runs directly, so that no file of ctest's needs to be
# written in the root-owned build tree. Any test skipped fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq cmake g++ libgtest-dev util-linux >/dev/null

cmake --preset default >/dev/null
cmake --build --preset default

user=65534
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp build/default/korvane build/default/tests/korvane_e2e_tests "$work/"
cp -r examples "$work/examples"
chmod -R a+rX "$work"
scratch="$work/tmp"
mkdir "$scratch"
chown "$user:$user" "$scratch"

status=0
(cd "$work" && env TMPDIR="$scratch" KORVANE_EXE="$work/korvane" KORVANE_EXAMPLES_DIR="$work/examples" \
  setpriv --reuid=$user --regid=$user --clear-groups ./korvane_e2e_tests) >"$work/log" 2>&1 ||
  status=$?
tail -n 3 "$work/log"
if [ "$status" != 0 ]; then
  cat "$work/log" >&2
  echo "the end-to-end suite failed as user $user" >&2
  exit 1
fi
if grep -q '^\[  SKIPPED \]' "$work/log"; then
  grep '^\[  SKIPPED \]' "$work/log" >&2
  echo "tests were skipped as user $user" >&2
  exit 1
fi
echo "the end-to-end suite passed as user $user, nothing skipped"

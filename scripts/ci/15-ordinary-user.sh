#!/usr/bin/env bash
# The end-to-end suite of the Linux build once more as an ordinary user, so
# that the tests of write permissions, which skip for root, run too.
set -euo pipefail
cd "$(dirname "$0")/../.."

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq cmake g++ libgtest-dev util-linux >/dev/null

cmake --preset default >/dev/null
cmake --build --preset default
. scripts/lib/ordinary_user.sh
run_e2e_as_ordinary_user "$PWD/build/default/korvane"

#!/usr/bin/env bash
# The end-to-end suite of the Linux build once more as an ordinary user, so
# that the tests of write permissions, which skip for root, run too.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install cmake g++ libgtest-dev util-linux

ci_build_preset default
. scripts/lib/ordinary_user.sh
run_e2e_as_ordinary_user "$PWD/build/default/korvane"

#!/usr/bin/env bash
# The whole test suite (unit and end-to-end) on a build with ThreadSanitizer:
# the end-to-end tests run the instrumented korvane, so every document they
# convert is written by its writer thread under the race detector, and the
# unit tests drive the block writer through every rotation, drain, failure
# and end. Any report halts the process and fails its test.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install cmake g++ libgtest-dev libtsan2 util-linux

ci_build_preset tsan
# ThreadSanitizer needs the fixed memory layout it was built for; kernels
# that randomise mappings more widely than it expects make it fail at start.
# The Harness's every-kind tests hold the value rules to every byte at every
# position, which no second thread touches; they run natively, under
# AddressSanitizer, Wine and qemu, and would take most of this step here.
setarch "$(uname -m)" --addr-no-randomize ctest --preset tsan -j"$(nproc)" \
  -E '^Harness\.EveryKindOfValueAtEveryPosition'

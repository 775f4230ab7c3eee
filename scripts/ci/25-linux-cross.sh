#!/usr/bin/env bash
# The static Linux builds for 64-bit Arm (aarch64) and for big-endian s390x:
# cross-compiled together with their unit tests (against GoogleTest built
# from Debian's sources), which run under qemu-user; then the whole
# end-to-end suite run against each build's korvane under qemu-user,
# expecting the same bytes as from the native build, and every corpus table
# converted by both.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install cmake g++ libgtest-dev googletest g++-aarch64-linux-gnu g++-s390x-linux-gnu \
  qemu-user-static file

# The native build runs the end-to-end suite and is the reference.
ci_build_preset default

. scripts/lib/corpus_compare.sh
. scripts/lib/ordinary_user.sh
for target in aarch64 s390x; do
  echo "=== linux-$target"
  ci_build_preset "linux-$target"
  korvane=$PWD/build/linux-$target/korvane
  # Static, so that the emulator needs none of the target's libraries.
  file -b "$korvane" | grep -q 'statically linked' ||
    { echo "$korvane is not statically linked" >&2; exit 1; }

  # The unit tests, built for the target; ctest runs them under qemu-user.
  ctest --preset "linux-$target" -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}"

  run_e2e_suite "$korvane" "qemu-$target-static"
  run_e2e_as_ordinary_user "$korvane" "qemu-$target-static"

  # Both builds on real tables: the same version line, exit status and bytes.
  compare_corpus_with_linux "linux-$target" "qemu-$target-static" "$korvane"
done

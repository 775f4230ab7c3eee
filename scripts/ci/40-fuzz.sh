#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan) and runs each for a
# bounded time from its committed seed corpus, copied so that the run never
# writes into the repository. Any finding (crash, sanitizer report, broken
# property, input slower than the timeout, leak) fails the check; the input
# is printed so that it can be replayed with the target.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install cmake clang libclang-rt-14-dev

seconds="${KORVANE_FUZZ_SECONDS:-60}"

ci_build_preset fuzz

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d -p "$base" korvane-ci-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The committed seeds are exactly what the generator writes.
build/fuzz/tests/fuzz/make_fuzz_corpus "$work/generated"
diff -r tests/fuzz/corpus "$work/generated" ||
  { echo "tests/fuzz/corpus differs from make_fuzz_corpus's output" >&2; exit 1; }

for target in conversion settings; do
  mkdir -p "$work/$target/corpus" "$work/$target/tmp" "$work/$target/artifacts"
  cp tests/fuzz/corpus/"$target"/* "$work/$target/corpus/"
  echo "=== fuzzing $target for ${seconds}s"
  status=0
  (cd "$work/$target" &&
    TMPDIR="$work/$target/tmp" "$OLDPWD/build/fuzz/tests/fuzz/${target}_fuzzer" \
      -max_total_time="$seconds" -timeout=1 -max_len=8192 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" \
      >"$work/$target/log" 2>&1) || status=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|Slowest unit' "$work/$target/log" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/$target/artifacts")" ]; then
    tail -n 60 "$work/$target/log" >&2
    for artifact in "$work/$target/artifacts"/*; do
      [ -e "$artifact" ] || continue
      echo "finding $(basename "$artifact"), base64: $(base64 -w0 "$artifact")" >&2
    done
    echo "fuzzing $target failed" >&2
    exit 1
  fi
done
echo "fuzz targets ran ${seconds}s each without a finding"

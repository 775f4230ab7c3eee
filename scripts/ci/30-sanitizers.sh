#!/usr/bin/env bash
# The whole test suite (unit and end-to-end) on a build with AddressSanitizer
# and UndefinedBehaviorSanitizer: the end-to-end tests run the sanitized
# korvane, so every table they build is read under both. Any report halts the
# process and fails its test. Then the sanitized program converts every table
# of ../shared/corpus, when present, under the same sanitizer options as
# ctest's (those of the test preset asan), and must end as documented.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install cmake g++ libgtest-dev

ci_build_preset asan
ctest --preset asan -j"$(nproc)"

ci_have_corpus "corpus smoke run" || exit 0

ci_export_sanitizer_options
korvane="$PWD/build/asan/korvane"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checked=0

# Converts the table $1, copied as t.dbf, with the sanitized program; exits
# unless the table is unchanged and the run ended as documented.
check_sanitized_run() {
  local table=$1 run="$work/run" status=0 lines
  mkdir "$run"
  cp "$table" "$run/t.dbf"
  printf 't.dbf\r\n' >"$run/korvane.ini"
  (cd "$run" && "$korvane" >stdout 2>stderr) || status=$?
  lines=$(wc -l <"$run/stderr")
  if ! cmp -s "$table" "$run/t.dbf"; then
    echo "$table: the table was changed" >&2; exit 1
  fi
  case "$status" in
    0) [ "$lines" -eq 0 ] && [ -e "$run/t.xml" ] ;;
    1) [ "$lines" -eq 1 ] && grep -q '^korvane: ' "$run/stderr" ;;
    *) false ;;
  esac || { echo "$table: exit status $status, standard error:" >&2; cat "$run/stderr" >&2; exit 1; }
  printf '%-50s exit %s %s' "$(basename "$table")" "$status" "$(tr -d '\r' <"$run/stdout")"
  [ "$status" = 0 ] && printf ', %s bytes of document' "$(stat -c %s "$run/t.xml")"
  [ "$status" = 1 ] && printf ', %s' "$(tr -d '\r\n' <"$run/stderr")"
  echo
  rm -rf "$run"
  checked=$((checked + 1))
}
for_each_corpus_table check_sanitized_run
echo "the sanitized program ended as documented on $checked corpus tables"

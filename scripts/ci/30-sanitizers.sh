#!/usr/bin/env bash
# The whole test suite (unit and end-to-end) on a build with AddressSanitizer
# and UndefinedBehaviorSanitizer: the end-to-end tests run the sanitized
# korvane, so every table they build is read under both. Any report halts the
# process and fails its test. Then the sanitized program converts every table
# of ../shared/corpus, when present, and must end as documented.
set -euo pipefail
cd "$(dirname "$0")/../.."

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq cmake g++ libgtest-dev >/dev/null

cmake --preset asan
cmake --build --preset asan -j"$(nproc)"
ctest --preset asan -j"$(nproc)"

corpus="../shared/corpus"
[ -d "$corpus" ] || { echo "no $corpus: corpus smoke run skipped"; exit 0; }

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
korvane="$PWD/build/asan/korvane"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checked=0
for table in "$corpus"/*.dbf "$corpus"/*.DBF; do
  [ -e "$table" ] || continue
  run="$work/run"
  mkdir "$run"
  cp "$table" "$run/t.dbf"
  printf 't.dbf\r\n' >"$run/korvane.ini"
  status=0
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
done
echo "the sanitized program ended as documented on $checked corpus tables"

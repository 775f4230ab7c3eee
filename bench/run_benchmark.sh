#!/usr/bin/env bash
# Converts a large generated table side by side with cp of its input and of
# its document, with dd writing as many bytes as the document holds, with
# the same build writing the document in the run's own thread, with a toy
# that only computes and writes blocks (by turns, and from a writer thread),
# and with pgdbf, the commands interleaved round by round; the well-formed
# mode under a UTF-8 and a windows-1252 label (the table's own code page) to
# /dev/null beside the default mode; and prints the
# minimum and median of each with the ratios, the processor time and the
# peak memory.
#
# Usage: bench/run_benchmark.sh [records] [rounds]
#   records  records in the generated table (default 2000000, about 300 MB)
#   rounds   timed runs of each command (default 5)
# BENCH_DIR chooses the work folder (default: a new one under /tmp); it needs
# about three times the table's size. SKIP_PGDBF=1 leaves pgdbf out.
# When Wine is installed, the 32-bit Windows build (preset windows-x86) runs
# beside the Linux build, both to /dev/null, each also on an empty table of
# the same layout to measure its start-up; SKIP_WINE=1 leaves it out. Wine
# uses WINEPREFIX (default: a prefix in the work folder). The Windows build
# also runs without its writer thread, to /dev/null and into a file.
# The record loop's workers: korvane runs also with KORVANE_WORKERS=0 (the
# run's thread alone) to /dev/null and into a file, beside its own choice
# (which on 4 or more processors is 2 or 3 workers); the Windows build runs
# with KORVANE_WORKERS=0 too, so that the two builds' work compares without
# threads. Once after the rounds, each worker count from 0 to 3 converts the
# table once for its peak memory, and, where taskset is, the product on two
# processors (where it starts no worker) beside the baseline there, when
# BASELINE_KORVANE is given.
# BASELINE_KORVANE names an earlier korvane binary to time beside the others
# writing into a file, for example the build before a change;
# BASELINE_WINDOWS_EXE an earlier korvane.exe to time beside the Windows
# build under Wine, to /dev/null and into a file. TOY_PASSES
# fixes the toy's work per 8 bytes (default: chosen so that its work alone
# takes about as long as korvane to /dev/null).

# For shellcheck, about the whole script: the figures (korvane_file_min...)
# are set by eval, and the functions that seem unreachable run from the
# trap or through measure.
# shellcheck disable=SC2154,SC2317
set -euo pipefail
cd "$(dirname "$0")/.."
records=${1:-2000000}
rounds=${2:-5}
root=$PWD

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
build=$root/build/bench
korvane=$build/korvane
# The same program writing its document in the run's own thread.
cmake --preset bench-run-thread >/dev/null
cmake --build --preset bench-run-thread >/dev/null
korvane_run_thread=$root/build/bench-run-thread/korvane
toy=$build/bench/write_behind_toy
baseline=${BASELINE_KORVANE:-}
baseline_windows=${BASELINE_WINDOWS_EXE:-}

if [ "${SKIP_PGDBF:-0}" != 1 ] && ! command -v pgdbf >/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    echo "pgdbf is missing: installing the Debian package pgdbf for the comparison (apt-get install pgdbf; SKIP_PGDBF=1 leaves it out)" >&2
    apt-get install -y -qq pgdbf >/dev/null
  else
    echo "pgdbf is missing: install the Debian package pgdbf, or set SKIP_PGDBF=1" >&2
    exit 1
  fi
fi

wine_exe=
if [ "${SKIP_WINE:-0}" != 1 ] && command -v wine >/dev/null; then
  cmake --preset windows-x86 >/dev/null
  cmake --build --preset windows-x86 >/dev/null
  wine_exe=$root/build/windows-x86/korvane.exe
  cmake --preset windows-x86 -B build/bench-windows-run-thread -DKORVANE_WRITE_BEHIND=OFF \
    -DKORVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build build/bench-windows-run-thread >/dev/null
  wine_exe_run_thread=$root/build/bench-windows-run-thread/korvane.exe
fi

# What the run makes it removes on every exit: the work folder when it
# made it, else what it made in BENCH_DIR (the folders and files below,
# nothing else there), and the Wine prefix when it made one (about 1.3 GB),
# once its server is stopped.
made_work=
made_prefix=
own_entries=(file null empty well-formed well-formed-1252 mem cpu memo-mem memo-trace)
if [ -n "${BENCH_DIR:-}" ]; then
  work=$BENCH_DIR
  [ -e "$work" ] || made_work=$work
else
  work=$(mktemp -d /tmp/korvane-bench.XXXXXX)
  made_work=$work
fi
. scripts/lib/windows.sh
cleanup() {
  stop_wine
  [ -z "$made_prefix" ] || rm -rf "$made_prefix"
  if [ -n "$made_work" ]; then
    rm -rf "$made_work"
  else
    local entry
    for entry in "${own_entries[@]}"; do
      rm -rf "${work:?}/$entry"
    done
  fi
}
trap cleanup EXIT
mkdir -p "$work/file" "$work/null" "$work/empty"
# Makes $1 a null device: as root a node of the work folder's own, so that
# a build that replaced the document by renaming over it would replace only
# that node, not the machine's /dev/null; otherwise a link to /dev/null,
# which an ordinary user cannot replace.
make_null_document() {
  if [ "$(id -u)" != 0 ]; then
    ln -sf /dev/null "$1"
  elif ! { mknod "$1" c 1 3 && : >"$1"; } 2>/dev/null; then
    echo "cannot make a null device that opens in $(dirname "$1") (mounted nodev?): choose another BENCH_DIR" >&2
    exit 1
  fi
}
"$build/bench/make_table" "$work/file/big.dbf" "$records"
printf 'big.dbf\r\n' >"$work/file/korvane.ini"
# The second folder reads the same table and writes its document to a null
# device.
ln -sf "$work/file/big.dbf" "$work/null/null.dbf"
make_null_document "$work/null/null.xml"
printf 'null.dbf\r\n' >"$work/null/korvane.ini"
# The well-formed mode under a UTF-8 label, to a null device as well.
mkdir -p "$work/well-formed"
ln -sf "$work/file/big.dbf" "$work/well-formed/null.dbf"
make_null_document "$work/well-formed/null.xml"
printf 'WELL-FORMED\r\nUTF-8\r\nnull.dbf\r\n' >"$work/well-formed/korvane.ini"
# And under the label of the table's own code page, windows-1252.
mkdir -p "$work/well-formed-1252"
ln -sf "$work/file/big.dbf" "$work/well-formed-1252/null.dbf"
make_null_document "$work/well-formed-1252/null.xml"
printf 'WELL-FORMED\r\nwindows-1252\r\nnull.dbf\r\n' >"$work/well-formed-1252/korvane.ini"
# The third folder holds a table of the same layout without records: the
# time each build needs to start and end.
"$build/bench/make_table" "$work/empty/null.dbf" 0
make_null_document "$work/empty/null.xml"
printf 'null.dbf\r\n' >"$work/empty/korvane.ini"
if [ -n "$wine_exe" ]; then
  # One server serves every run.
  if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX=$work/wineprefix
    made_prefix=$WINEPREFIX
  fi
  start_wine
  (cd "$work/file" && wine "$wine_exe" >/dev/null && mv big.xml windows.xml)
fi

# The product's document must equal the plain converter's, byte for byte.
(cd "$work/file" && "$korvane" >/dev/null)
plain_start=$(date +%s%N)
"$build/bench/plain_convert" "$work/file/big.dbf" "$work/file/plain.xml" windows-1250 big RECORD 0
plain_end=$(date +%s%N)
cmp "$work/file/big.xml" "$work/file/plain.xml"
rm "$work/file/plain.xml"
echo "document checked against the plain converter: identical"
if [ -n "$wine_exe" ]; then
  cmp "$work/file/big.xml" "$work/file/windows.xml"
  rm "$work/file/windows.xml"
  echo "document of the Windows build under Wine: identical"
fi

# The floor of writing the document: dd writing as many 1 MiB blocks of
# zeros into a new file, with no conversion at all.
doc_bytes=$(stat -c %s "$work/file/big.xml")
doc_mib=$(( (doc_bytes + 1048575) / 1048576 ))

# The Windows build's runs to a null device need it to write into one.
wine_null=0
if [ -n "$wine_exe" ]; then
  if (cd "$work/empty" && wine "$wine_exe" >/dev/null 2>&1); then
    wine_null=1
  else
    echo "the Windows build under Wine cannot write into a null device: its runs to one are left out" >&2
  fi
fi

declare -A times cpu
peak_kb=0
# Runs one command with its output file removed first and the disk synced,
# and records its wall time in milliseconds under the given name.
measure() {
  local name=$1; shift
  sync
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  times[$name]+="$(( (end - start) / 1000000 )) "
}
# Runs a korvane binary (default: the product) in a folder and records its
# peak memory and, given a name, its processor time (user plus system, ms).
run_korvane() {
  local dir=$1 name=${2:-} binary=${3:-$korvane}
  # Bash's own timing reports the processor time to the millisecond.
  local TIMEFORMAT='%3U %3S'
  { time (cd "$dir" && /usr/bin/time -f %M -o "$work/mem" "$binary" >/dev/null); } 2>"$work/cpu"
  local kb user system
  kb=$(cat "$work/mem")
  read -r user system <"$work/cpu"
  [ "$kb" -gt "$peak_kb" ] && peak_kb=$kb
  [ -n "$name" ] && cpu[$name]+="$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%d", (u + s) * 1000 }') "
  return 0
}

# The toy's work per 8 bytes: enough passes that its work alone takes about
# as long as the conversion to /dev/null.
elapsed_ms() { local s e; s=$(date +%s%N); "$@"; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
if [ -n "${TOY_PASSES:-}" ]; then
  toy_passes=$TOY_PASSES
else
  null_ms=$(elapsed_ms run_korvane "$work/null")
  one_ms=$(elapsed_ms "$toy" /dev/null "$doc_bytes" 1 none 2>/dev/null)
  five_ms=$(elapsed_ms "$toy" /dev/null "$doc_bytes" 5 none 2>/dev/null)
  toy_passes=$(awk -v n="$null_ms" -v a="$one_ms" -v b="$five_ms" \
    'BEGIN { p = (b > a) ? 1 + (n - a) * 4 / (b - a) : 1; if (p < 1) p = 1; printf "%d", p + 0.5 }')
fi
# Runs the rest of the command with KORVANE_WORKERS set to $1.
with_workers() {
  local workers=$1; shift
  KORVANE_WORKERS=$workers "$@"
}
for _ in $(seq "$rounds"); do
  rm -f "$work/file/copy.dbf"; measure cp_input cp "$work/file/big.dbf" "$work/file/copy.dbf"
  rm -f "$work/file/copy.xml"; measure cp_output cp "$work/file/big.xml" "$work/file/copy.xml"
  rm -f "$work/file/floor.xml"
  measure write_floor dd if=/dev/zero of="$work/file/floor.xml" bs=1M count="$doc_mib" status=none
  rm -f "$work/file/floor.xml"
  rm -f "$work/file/big.xml"; measure korvane_file run_korvane "$work/file" korvane_file
  rm -f "$work/file/big.xml"
  measure korvane_file_run_thread run_korvane "$work/file" korvane_file_run_thread "$korvane_run_thread"
  if [ -n "$baseline" ]; then
    rm -f "$work/file/big.xml"
    measure baseline_file run_korvane "$work/file" baseline_file "$baseline"
  fi
  rm -f "$work/file/big.xml"
  measure korvane_file_sequential with_workers 0 run_korvane "$work/file" korvane_file_sequential
  measure korvane_null run_korvane "$work/null"
  measure korvane_null_sequential with_workers 0 run_korvane "$work/null"
  measure well_formed_null run_korvane "$work/well-formed"
  measure well_formed_1252_null run_korvane "$work/well-formed-1252"
  if [ "${SKIP_PGDBF:-0}" != 1 ]; then
    measure pgdbf_null sh -c "pgdbf '$work/file/big.dbf' >/dev/null"
  fi
  if [ "$wine_null" = 1 ]; then
    measure korvane_empty sh -c "cd '$work/empty' && '$korvane' >/dev/null"
    measure windows_null sh -c "cd '$work/null' && wine '$wine_exe' >/dev/null"
    measure windows_null_sequential sh -c "cd '$work/null' && KORVANE_WORKERS=0 wine '$wine_exe' >/dev/null"
    measure windows_null_run_thread sh -c "cd '$work/null' && wine '$wine_exe_run_thread' >/dev/null"
    if [ -n "$baseline_windows" ]; then
      measure windows_baseline_null sh -c "cd '$work/null' && wine '$baseline_windows' >/dev/null"
    fi
    measure windows_empty sh -c "cd '$work/empty' && wine '$wine_exe' >/dev/null"
  fi
  if [ -n "$wine_exe" ]; then
    rm -f "$work/file/big.xml"
    measure windows_file sh -c "cd '$work/file' && wine '$wine_exe' >/dev/null"
    rm -f "$work/file/big.xml"
    measure windows_file_run_thread sh -c "cd '$work/file' && wine '$wine_exe_run_thread' >/dev/null"
    if [ -n "$baseline_windows" ]; then
      rm -f "$work/file/big.xml"
      measure windows_baseline_file sh -c "cd '$work/file' && wine '$baseline_windows' >/dev/null"
    fi
  fi
  rm -f "$work/file/toy.xml"
  if [ -n "$baseline" ] && command -v taskset >/dev/null; then
    measure two_processors_null taskset -c 0,1 sh -c "cd '$work/null' && '$korvane' >/dev/null"
    measure two_processors_baseline_null taskset -c 0,1 sh -c "cd '$work/null' && '$baseline' >/dev/null"
  fi
  measure toy_turns "$toy" "$work/file/toy.xml" "$doc_bytes" "$toy_passes" turns 2>/dev/null
  rm -f "$work/file/toy.xml"
  measure toy_thread "$toy" "$work/file/toy.xml" "$doc_bytes" "$toy_passes" thread 2>/dev/null
  rm -f "$work/file/toy.xml"
done

# The peak memory of each worker count, once each.
declare -A workers_kb
for workers in 0 1 2 3; do
  (cd "$work/null" && KORVANE_WORKERS=$workers /usr/bin/time -f %M -o "$work/mem" "$korvane" >/dev/null)
  workers_kb[$workers]=$(cat "$work/mem")
done

stat_of() { # min and median of a list of numbers
  tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -n | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; printf "%d %d", v[1], m}'
}
table_mb=$(( $(stat -c %s "$work/file/big.dbf") / 1000000 ))
doc_mb=$(( $(stat -c %s "$work/file/big.xml") / 1000000 ))
echo "table: $records records, $table_mb MB; document: $doc_mb MB; $rounds rounds"
echo "plain stdio converter, once: $(( (plain_end - plain_start) / 1000000 )) ms"
echo "toy work: $toy_passes passes per 8 bytes"
printf '%-24s %8s %9s %14s\n' command min_ms median_ms median_cpu_ms
for name in cp_input cp_output write_floor korvane_file korvane_file_sequential korvane_file_run_thread baseline_file \
    korvane_null korvane_null_sequential well_formed_null well_formed_1252_null pgdbf_null korvane_empty windows_null windows_null_sequential \
    windows_null_run_thread windows_baseline_null windows_empty windows_file windows_file_run_thread windows_baseline_file \
    two_processors_null two_processors_baseline_null toy_turns toy_thread; do
  [ -n "${times[$name]:-}" ] || continue
  read -r min median <<<"$(stat_of "${times[$name]}")"
  cpu_median=-
  if [ -n "${cpu[$name]:-}" ]; then
    read -r _ cpu_median <<<"$(stat_of "${cpu[$name]}")"
    eval "${name}_cpu=$cpu_median"
  fi
  printf '%-24s %8d %9d %14s\n' "$name" "$min" "$median" "$cpu_median"
  eval "${name}_min=$min ${name}_median=$median"
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "korvane to a file / cp of the document: min $(ratio "$korvane_file_min" "$cp_output_min"), median $(ratio "$korvane_file_median" "$cp_output_median") (target <= 1.5)"
echo "writing alone (dd of the document's size) / cp of the document: min $(ratio "$write_floor_min" "$cp_output_min"), median $(ratio "$write_floor_median" "$cp_output_median")"
if [ -n "${pgdbf_null_min:-}" ]; then
  echo "korvane to /dev/null / pgdbf to /dev/null: min $(ratio "$korvane_null_min" "$pgdbf_null_min"), median $(ratio "$korvane_null_median" "$pgdbf_null_median") (target <= 0.25)"
fi
if [ -n "${windows_null_min:-}" ]; then
  echo "Windows build under Wine to /dev/null beyond its start-up / Linux build beyond its own: min $(ratio "$((windows_null_min - windows_empty_min))" "$((korvane_null_min - korvane_empty_min))") (target <= 1.25)"
  echo "the same Windows build writing in the run's thread, to /dev/null beyond its start-up / Linux build beyond its own: min $(ratio "$((windows_null_run_thread_min - windows_empty_min))" "$((korvane_null_min - korvane_empty_min))")"
  if [ -n "${windows_baseline_null_min:-}" ]; then
    echo "the Windows baseline under Wine to /dev/null beyond its start-up / Linux build beyond its own: min $(ratio "$((windows_baseline_null_min - windows_empty_min))" "$((korvane_null_min - korvane_empty_min))")"
  fi
fi
echo "korvane to a file / the write floor: min $(ratio "$korvane_file_min" "$write_floor_min"), median $(ratio "$korvane_file_median" "$write_floor_median") (target <= 1.5)"
echo "korvane to a file / the same build writing in the run's thread: min $(ratio "$korvane_file_min" "$korvane_file_run_thread_min"), median $(ratio "$korvane_file_median" "$korvane_file_run_thread_median") (target <= 0.85)"
echo "toy by turns / the write floor: min $(ratio "$toy_turns_min" "$write_floor_min"), median $(ratio "$toy_turns_median" "$write_floor_median"); toy with a writer thread: min $(ratio "$toy_thread_min" "$write_floor_min"), median $(ratio "$toy_thread_median" "$write_floor_median")"
echo "processor time, median: korvane to a file $korvane_file_cpu ms, writing in the run's thread $korvane_file_run_thread_cpu ms"
if [ -n "${baseline_file_min:-}" ]; then
  echo "korvane to a file / the baseline: min $(ratio "$korvane_file_min" "$baseline_file_min"), median $(ratio "$korvane_file_median" "$baseline_file_median"); processor time / the baseline's: $(ratio "$korvane_file_cpu" "$baseline_file_cpu") (target <= 1.10)"
fi
if [ -n "${windows_file_min:-}" ]; then
  echo "Windows build under Wine to a file / the same build writing in the run's thread: min $(ratio "$windows_file_min" "$windows_file_run_thread_min"), median $(ratio "$windows_file_median" "$windows_file_run_thread_median") (target <= 1.00)"
  if [ -n "${windows_baseline_file_min:-}" ]; then
    echo "the Windows baseline under Wine to a file / the same build writing in the run's thread: min $(ratio "$windows_baseline_file_min" "$windows_file_run_thread_min"), median $(ratio "$windows_baseline_file_median" "$windows_file_run_thread_median")"
  fi
fi
echo "korvane per MB of table: $(awk -v t="$korvane_file_min" -v s="$table_mb" 'BEGIN { printf "%.2f", t / s }') ms to a file, $(awk -v t="$korvane_null_min" -v s="$table_mb" 'BEGIN { printf "%.2f", t / s }') ms to /dev/null"
echo "the well-formed mode under UTF-8 to /dev/null / the default mode to /dev/null: min $(ratio "$well_formed_null_min" "$korvane_null_min"), median $(ratio "$well_formed_null_median" "$korvane_null_median") (target <= 1.2)"
echo "the well-formed mode under windows-1252 to /dev/null / the default mode to /dev/null: min $(ratio "$well_formed_1252_null_min" "$korvane_null_min"), median $(ratio "$well_formed_1252_null_median" "$korvane_null_median") (target <= 1.2)"
echo "peak resident memory of korvane: $peak_kb KiB (target <= 8192)"
echo "peak resident memory by workers: 0: ${workers_kb[0]} KiB, 1: ${workers_kb[1]} KiB, 2: ${workers_kb[2]} KiB, 3: ${workers_kb[3]} KiB (target <= 8192 each)"
processors=$(nproc)
echo "processors: $processors; korvane's own choice of workers: $(( processors <= 2 ? 0 : (processors - 2 < 3 ? processors - 2 : 3) ))"
echo "korvane to /dev/null, the run's thread alone / with its workers: min $(ratio "$korvane_null_sequential_min" "$korvane_null_min"), median $(ratio "$korvane_null_sequential_median" "$korvane_null_median") (target >= 1.7 on 4 or more processors)"
echo "korvane to a file with its workers / the write floor: min $(ratio "$korvane_file_min" "$write_floor_min"), median $(ratio "$korvane_file_median" "$write_floor_median") (target <= 1.05); the run's thread alone: min $(ratio "$korvane_file_sequential_min" "$write_floor_min"), median $(ratio "$korvane_file_sequential_median" "$write_floor_median")"
if [ -n "${windows_null_sequential_min:-}" ]; then
  echo "Windows build under Wine to /dev/null beyond its start-up / Linux build beyond its own, both without workers: min $(ratio "$((windows_null_sequential_min - windows_empty_min))" "$((korvane_null_sequential_min - korvane_empty_min))"), median $(ratio "$((windows_null_sequential_median - windows_empty_median))" "$((korvane_null_sequential_median - korvane_empty_median))") (target <= 1.15)"
fi
if [ -n "${two_processors_null_min:-}" ]; then
  echo "on two processors, korvane to /dev/null / the baseline: min $(ratio "$two_processors_null_min" "$two_processors_baseline_null_min"), median $(ratio "$two_processors_null_median" "$two_processors_baseline_null_median") (target <= 1.00, within the noise)"
fi

# --- The memo table: the default mode against the well-formed mode -------
# A Visual FoxPro table whose every record names a text memo of its own in
# a memo file of about 50 MB (bench/make_memo_table; MEMO_RECORDS records,
# default 180000), with binary integer, currency and date-time fields. Both
# modes convert it into a file and into a null device, interleaved round by
# round with a sync before each run; the figure is bytes of document per
# second, since the well-formed document holds the memos' text where the
# default one holds block numbers. With strace installed, one well-formed
# run without workers is traced to show that the memo file is read once,
# front to back (with workers, the run's thread reads it so to find each
# memo's size, and each worker reads its records' memos through a copy of
# its own).
# SKIP_MEMO_TABLE=1 leaves this out.
if [ "${SKIP_MEMO_TABLE:-0}" != 1 ]; then
  memo_records=${MEMO_RECORDS:-180000}
  memo_root=$work/file/memo
  mkdir -p "$memo_root"
  "$build/bench/make_memo_table" "$memo_root/memo.dbf" "$memo_records"
  for mode in default well-formed; do
    for target in file null; do
      folder=$memo_root/$mode-$target
      mkdir -p "$folder"
      ln -sf "$memo_root/memo.dbf" "$folder/memo.dbf"
      ln -sf "$memo_root/memo.fpt" "$folder/memo.fpt"
      if [ "$mode" = default ]; then
        printf 'memo.dbf\r\nUTF-8\r\n' >"$folder/korvane.ini"
      else
        printf 'memo.dbf\r\nUTF-8\r\nWELL-FORMED\r\n' >"$folder/korvane.ini"
      fi
      [ "$target" = null ] && make_null_document "$folder/memo.xml"
    done
  done
  declare -A memo_peak_kb memo_doc_bytes
  # Runs the product in a folder of the memo table, keeping its peak memory
  # by mode.
  memo_run() {
    local mode=$1 target=$2 kb
    (cd "$memo_root/$mode-$target" && /usr/bin/time -f %M -o "$work/memo-mem" "$korvane" >/dev/null)
    kb=$(cat "$work/memo-mem")
    [ "$kb" -gt "${memo_peak_kb[$mode]:-0}" ] && memo_peak_kb[$mode]=$kb
    return 0
  }
  for mode in default well-formed; do
    memo_run "$mode" file
    memo_doc_bytes[$mode]=$(stat -c %s "$memo_root/$mode-file/memo.xml")
  done
  if command -v xmllint >/dev/null; then
    xmllint --noout --stream "$memo_root/well-formed-file/memo.xml"
    echo "the well-formed document of the memo table: accepted by xmllint"
  fi
  for _ in $(seq "$rounds"); do
    for mode in default well-formed; do
      rm -f "$memo_root/$mode-file/memo.xml"
      measure "memo_${mode}_file" memo_run "$mode" file
    done
    for mode in default well-formed; do
      measure "memo_${mode}_null" memo_run "$mode" null
    done
  done
  echo "memo table: $memo_records records, $(( $(stat -c %s "$memo_root/memo.dbf") / 1000000 )) MB;" \
    "memo file $(( $(stat -c %s "$memo_root/memo.fpt") / 1000000 )) MB; documents: default" \
    "$(( memo_doc_bytes[default] / 1000000 )) MB, well-formed $(( memo_doc_bytes[well-formed] / 1000000 )) MB; $rounds rounds"
  # The well-formed mode's bytes of document per second over the default's,
  # from the times $1 (well-formed) and $2 (default).
  throughput() {
    awk -v wb="${memo_doc_bytes[well-formed]}" -v wt="$1" -v db="${memo_doc_bytes[default]}" -v dt="$2" \
      'BEGIN { printf "%.2f", (wb / (wt > 0 ? wt : 1)) / (db / (dt > 0 ? dt : 1)) }'
  }
  printf '%-24s %8s %9s %12s %12s\n' command min_ms median_ms MB/s_at_min MB/s_median
  for target in file null; do
    for mode in default well-formed; do
      name=memo_${mode}_$target
      read -r min median <<<"$(stat_of "${times[$name]}")"
      bytes=${memo_doc_bytes[$mode]}
      printf '%-24s %8d %9d %12s %12s\n' "$name" "$min" "$median" \
        "$(awk -v b="$bytes" -v t="$min" 'BEGIN { printf "%.0f", b / 1000 / (t > 0 ? t : 1) }')" \
        "$(awk -v b="$bytes" -v t="$median" 'BEGIN { printf "%.0f", b / 1000 / (t > 0 ? t : 1) }')"
      eval "${name//-/_}_min=$min ${name//-/_}_median=$median"
    done
    eval "d_min=\$memo_default_${target}_min d_median=\$memo_default_${target}_median"
    eval "w_min=\$memo_well_formed_${target}_min w_median=\$memo_well_formed_${target}_median"
    echo "memo table into a $target: well-formed throughput / default throughput: min $(throughput "$w_min" "$d_min"), median $(throughput "$w_median" "$d_median") (target >= 0.6)"
  done
  echo "peak resident memory on the memo table: default ${memo_peak_kb[default]} KiB, well-formed ${memo_peak_kb[well-formed]} KiB (target <= 8192)"
  if command -v strace >/dev/null; then
    # Every read of the memo file's descriptor and every move of it, in the
    # run's own thread, without workers (the writer thread only writes):
    # the moves may only go forward, past the padding of a memo's last
    # block, and no byte may be read twice.
    (cd "$memo_root/well-formed-null" &&
      KORVANE_WORKERS=0 strace -e trace=openat,read,lseek,pread64 -o "$work/memo-trace" "$korvane" >/dev/null)
    awk -v size="$(stat -c %s "$memo_root/memo.fpt")" '
      fd == "" && /openat\(.*"memo\.fpt"/ { sub(/.*= /, ""); fd = $0 + 0; next }
      fd == "" { next }
      $0 ~ "^read\\(" fd "," { sub(/.*= /, ""); position += $0; bytes += $0; reads++; next }
      $0 ~ "^pread64\\(" fd "," { preads++; next }
      $0 ~ "^lseek\\(" fd "," {
        split($0, parts, ", "); to = parts[2] + 0
        if (to < position) back++; else skipped += to - position
        position = to; seeks++; next }
      END {
        printf "memo file read by the well-formed mode: %d reads, %d moves (%d back), %d positioned reads; %d of its %d bytes read, %d skipped\n", reads, seeks, back, preads, bytes, size, skipped
        print (back > 0 || preads > 0 || bytes + skipped > size) ? "missed  the memo file read once, front to back" : "met     the memo file read once, front to back"
      }' "$work/memo-trace"
    rm -f "$work/memo-trace"
  else
    echo "strace is missing: the order of the memo file's reads is not checked"
  fi
fi

# One verdict per target, met or missed, with the figure judged: the
# median's ratio, the minimum's where only that is computed. A benchmark on
# a shared machine is not a test, so the exit status is 0 either way.
verdict() { # what, figure, "<=" or ">=", target
  local state
  state=$(awk -v f="$2" -v op="$3" -v t="$4" 'BEGIN {
    if (f !~ /^-?[0-9.]+$/) print "unknown"
    else if (op == ">=") print (f + 0 >= t + 0) ? "met" : "missed"
    else print (f + 0 <= t + 0) ? "met" : "missed" }')
  printf '%-7s %s: %s (target %s %s)\n' "$state" "$1" "$2" "$3" "$4"
}
echo "verdicts:"
verdict "korvane to a file / cp of the document, median" "$(ratio "$korvane_file_median" "$cp_output_median" || true)" "<=" 1.5
if [ -n "${pgdbf_null_min:-}" ]; then
  verdict "korvane to /dev/null / pgdbf to /dev/null, median" "$(ratio "$korvane_null_median" "$pgdbf_null_median" || true)" "<=" 0.25
fi
if [ -n "${windows_null_min:-}" ]; then
  verdict "Windows build under Wine to /dev/null beyond its start-up / Linux build beyond its own, min" "$(ratio "$((windows_null_min - windows_empty_min))" "$((korvane_null_min - korvane_empty_min))" || true)" "<=" 1.25
fi
verdict "korvane to a file / the write floor, median" "$(ratio "$korvane_file_median" "$write_floor_median" || true)" "<=" 1.5
verdict "korvane to a file / the same build writing in the run's thread, median" "$(ratio "$korvane_file_median" "$korvane_file_run_thread_median" || true)" "<=" 0.85
if [ -n "${baseline_file_min:-}" ]; then
  verdict "processor time / the baseline's, median" "$(ratio "$korvane_file_cpu" "$baseline_file_cpu" || true)" "<=" 1.10
fi
if [ -n "${windows_file_min:-}" ]; then
  verdict "Windows build under Wine to a file / the same build writing in the run's thread, median" "$(ratio "$windows_file_median" "$windows_file_run_thread_median" || true)" "<=" 1.00
fi
verdict "the well-formed mode under UTF-8 to /dev/null / the default mode, median" "$(ratio "$well_formed_null_median" "$korvane_null_median" || true)" "<=" 1.2
verdict "the well-formed mode under windows-1252 to /dev/null / the default mode, median" "$(ratio "$well_formed_1252_null_median" "$korvane_null_median" || true)" "<=" 1.2
verdict "peak resident memory of korvane, KiB" "$peak_kb" "<=" 8192
for workers in 0 1 2 3; do
  verdict "peak resident memory with KORVANE_WORKERS=$workers, KiB" "${workers_kb[$workers]}" "<=" 8192
done
if [ "$processors" -ge 4 ]; then
  verdict "korvane to /dev/null, the run's thread alone / with its workers, median" "$(ratio "$korvane_null_sequential_median" "$korvane_null_median" || true)" ">=" 1.7
fi
verdict "korvane to a file with its workers / the write floor, median" "$(ratio "$korvane_file_median" "$write_floor_median" || true)" "<=" 1.05
if [ -n "${windows_null_sequential_min:-}" ]; then
  verdict "Windows build under Wine to /dev/null beyond its start-up / Linux build beyond its own, without workers, median" "$(ratio "$((windows_null_sequential_median - windows_empty_median))" "$((korvane_null_sequential_median - korvane_empty_median))" || true)" "<=" 1.15
fi
if [ -n "${two_processors_null_min:-}" ]; then
  verdict "on two processors, korvane to /dev/null / the baseline, median" "$(ratio "$two_processors_null_median" "$two_processors_baseline_null_median" || true)" "<=" 1.03
fi
if [ -n "${memo_default_file_median:-}" ]; then
  for target in file null; do
    eval "d_median=\$memo_default_${target}_median w_median=\$memo_well_formed_${target}_median"
    verdict "memo table into a $target: well-formed throughput / default throughput, median" "$(throughput "$w_median" "$d_median" || true)" ">=" 0.6
  done
  verdict "peak resident memory on the memo table, well-formed, KiB" "${memo_peak_kb[well-formed]}" "<=" 8192
fi
exit 0

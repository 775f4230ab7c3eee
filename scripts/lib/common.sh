# Sourced by .ci/run and by every CI step (scripts/ci/*.sh), from the
# repository's top: installing packages, building presets, the corpus of
# real tables and the sanitizers' options, each defined here once.

ci_lib_dir=$(dirname "${BASH_SOURCE[0]}")

# Every apt-get and dpkg of a step asks nothing.
export DEBIAN_FRONTEND=noninteractive

# Installs the Debian packages named, quietly. Those already installed are
# left out, and when all are, apt-get is not started at all: most steps
# name packages that .ci/run or an earlier step installed. The package
# lists must be there (.ci/run fetches them).
ci_install() {
  local package missing=()
  for package in "$@"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Installs Wine with its 32-bit part, wine32 of the i386 architecture, and
# the packages named besides, in one go; adds the architecture and fetches
# its package lists first where it is not there yet.
ci_install_wine() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    apt-get update -qq
  fi
  ci_install wine wine32:i386 "$@"
}

# Configures and builds the preset (the build preset of the configure
# preset's name), once in a CI run: .ci/run gives the run a directory of its
# own, KORVANE_CI_STATE, where each preset built leaves a mark, and the
# steps after it leave the build as it is. Without it (a step run alone)
# the preset is always configured and built, which is quick when the build
# is up to date.
ci_build_preset() {
  local preset=$1
  if [ -n "${KORVANE_CI_STATE:-}" ] && [ -e "$KORVANE_CI_STATE/built-$preset" ]; then
    return 0
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
  ci_mark_built "$preset"
}

# Notes that the preset was configured and built in this CI run, by
# ci_build_preset or otherwise (.ci/run's test workflow builds default).
ci_mark_built() {
  if [ -n "${KORVANE_CI_STATE:-}" ]; then
    : >"$KORVANE_CI_STATE/built-$1"
  fi
}

# The real tables beside the project: KORVANE_CORPUS when set, as for the
# tests (tests/support/corpus_tables.h), else ../shared/corpus. They are read
# in place, or copied out; nothing is ever written there.
ci_corpus=${KORVANE_CORPUS:-../shared/corpus}

# True when the corpus is there; otherwise says that $1 is skipped.
ci_have_corpus() {
  if [ -d "$ci_corpus" ]; then
    return 0
  fi
  echo "no $ci_corpus: $1 skipped"
  return 1
}

# Runs the command that follows once for every table of the corpus, with
# the table's path after its first word (the function to call): every
# regular file of the corpus whose name ends in .dbf in any case, in the
# byte order of the names. This is the one list of the corpus's tables;
# the steps that convert the corpus all go through it. The function called
# sees its callers' variables (bash scopes them dynamically), where it may
# keep counts, but corpus_tables and corpus_table are this function's own.
for_each_corpus_table() {
  local corpus_tables=() corpus_table
  # In a subshell, so that neither the options nor the collation change here.
  mapfile -d '' corpus_tables < <(
    LC_ALL=C
    shopt -s nullglob nocaseglob
    for corpus_table in "$ci_corpus"/*.dbf; do
      [ -f "$corpus_table" ] && printf '%s\0' "$corpus_table"
    done
    true
  )
  for corpus_table in "${corpus_tables[@]}"; do
    "$1" "$corpus_table" "${@:2}"
  done
}

# Fills the array ci_tables with the corpus's tables, in the order
# for_each_corpus_table gives them, for a check that takes them all as its
# arguments.
ci_list_corpus_tables() {
  ci_tables=()
  for_each_corpus_table ci_add_listed_table
}
ci_add_listed_table() { ci_tables+=("$1"); }

# Prints the value that the preset $2 of the kind $1 (configure, build or
# test) in CMakePresets.json gives the environment variable $3 in its own
# "environment" or in that of a preset it inherits; fails when none does.
ci_preset_environment() {
  cmake -DPRESETS="$ci_lib_dir/../../CMakePresets.json" -DKIND="$1" -DPRESET="$2" -DVARIABLE="$3" \
    -P "$ci_lib_dir/preset_environment.cmake"
}

# Exports ASAN_OPTIONS and UBSAN_OPTIONS as the test preset asan sets them
# for ctest, so that the sanitized program runs under the same options
# outside ctest too: CMakePresets.json holds their one definition.
ci_export_sanitizer_options() {
  local variable value
  for variable in ASAN_OPTIONS UBSAN_OPTIONS; do
    value=$(ci_preset_environment test asan "$variable")
    export "$variable=$value"
  done
}

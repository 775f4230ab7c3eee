# Sourced by the CI steps that hold a cross build to the Linux build, after
# scripts/lib/common.sh.

# Copies `table` and the memo and code page files beside it (extension
# .fpt, .dbt or .cpg in any case) into the directory `into` as t.dbf, t.fpt...
copy_table_with_companions() {
  local table=$1 into=$2 companion extension
  cp "$table" "$into/t.dbf"
  for companion in "${table%.*}".*; do
    extension=${companion##*.}
    case "${extension,,}" in
      fpt | dbt | cpg) cp "$companion" "$into/t.$extension" ;;
    esac
  done
}

# Converts every table of the corpus (../shared/corpus), when present, with
# the Linux build (build/default/korvane) and with the command that follows
# the build's name (absolute paths: a launcher, if any, and the binary),
# each in a directory of its own; fails unless both print the same version
# line, end with the same exit status and write the same document bytes, or
# none. Each table is converted in the default mode and in the well-formed
# mode under a UTF-8 label and under the default one, with the memo and code
# page files beside it copied too.
compare_corpus_with_linux() {
  local name=$1
  shift
  ci_have_corpus "corpus comparison of the $name build" || return 0
  local linux=$PWD/build/default/korvane work compared=0
  work=$(mktemp -d)
  for_each_corpus_table compare_table_with_linux "$@"
  rm -rf "$work"
  echo "Linux and $name builds agree on $compared corpus tables in each mode"
}

# One table $1 of compare_corpus_with_linux, whose name, linux, work and
# compared it uses, converted by the Linux build and by the command that
# follows.
compare_table_with_linux() {
  local table=$1 settings build linux_status other_status linux_doc other_doc
  shift
  # The settings lines before the table line: the default mode, then the
  # well-formed mode under a UTF-8 label and under the default label.
  local modes=('' 'WELL-FORMED\r\nUTF-8\r\n' 'WELL-FORMED\r\n')
  for settings in "${modes[@]}"; do
    for build in linux other; do
      mkdir -p "$work/$build"
      copy_table_with_companions "$table" "$work/$build"
      printf '%bt.dbf\r\n' "$settings" >"$work/$build/korvane.ini"
    done
    linux_status=0
    other_status=0
    (cd "$work/linux" && "$linux" >stdout 2>/dev/null) || linux_status=$?
    (cd "$work/other" && "$@" >stdout 2>/dev/null) || other_status=$?
    linux_doc=absent
    other_doc=absent
    [ -e "$work/linux/t.xml" ] && linux_doc=present
    [ -e "$work/other/t.xml" ] && other_doc=present
    if [ "$linux_status" != "$other_status" ] || [ "$linux_doc" != "$other_doc" ] ||
        ! cmp -s "$work/linux/stdout" "$work/other/stdout"; then
      echo "the Linux and $name builds differ on $table (settings '$settings')" >&2
      exit 1
    fi
    if [ "$linux_doc" = present ] && ! cmp "$work/linux/t.xml" "$work/other/t.xml"; then
      echo "the Linux and $name builds write different documents for $table (settings '$settings')" >&2
      exit 1
    fi
    rm -rf "$work/linux" "$work/other"
  done
  compared=$((compared + 1))
}

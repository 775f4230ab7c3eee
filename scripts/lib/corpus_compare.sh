# Sourced by the CI steps that hold a cross build to the Linux build.

# Converts every table of ../shared/corpus, when present, with the Linux
# build (build/default/korvane) and with the command that follows the
# build's name (absolute paths: a launcher, if any, and the binary), each in
# a directory of its own; fails unless both print the same version line, end
# with the same exit status and write the same document bytes, or none.
compare_corpus_with_linux() {
  local name=$1
  shift
  local corpus=../shared/corpus
  if [ ! -d "$corpus" ]; then
    echo "no $corpus: corpus comparison of the $name build skipped"
    return 0
  fi
  local linux=$PWD/build/default/korvane
  local work table linux_status other_status linux_doc other_doc compared=0
  work=$(mktemp -d)
  for table in "$corpus"/*.dbf "$corpus"/*.DBF; do
    [ -e "$table" ] || continue
    for build in linux other; do
      mkdir -p "$work/$build"
      cp "$table" "$work/$build/t.dbf"
      printf 't.dbf\r\n' >"$work/$build/korvane.ini"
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
      echo "the Linux and $name builds differ on $table" >&2
      exit 1
    fi
    if [ "$linux_doc" = present ] && ! cmp "$work/linux/t.xml" "$work/other/t.xml"; then
      echo "the Linux and $name builds write different documents for $table" >&2
      exit 1
    fi
    rm -rf "$work/linux" "$work/other"
    compared=$((compared + 1))
  done
  rm -rf "$work"
  echo "Linux and $name builds agree on $compared corpus tables"
}

#!/usr/bin/env bash
# Every real table of ../shared/corpus and tables built for every stored
# type, nulls and invalid values, in the well-formed mode with the Linux
# build: each number, date, logical, varchar, varbinary and null of the
# documents must be the value python3-dbfread, or the check's own decoder
# where dbfread does not read it, gives for the same table.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install cmake g++ libgtest-dev python3 python3-lxml python3-dbfread

ci_build_preset default
# Without the corpus, the generated tables are checked all the same.
ci_tables=()
if ci_have_corpus "the corpus part of the typed values check"; then
  ci_list_corpus_tables
fi
# Debian's interpreter, which the packages above install into.
KORVANE_EXE="$PWD/build/default/korvane" /usr/bin/python3 scripts/check_typed_values.py "${ci_tables[@]}"

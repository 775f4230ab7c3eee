#!/usr/bin/env bash
# The schema beside the well-formed document, held to xmllint with the Linux
# build: its types accept the forms they promise and refuse the others, and
# the documents of generated tables of every field type and of every real
# table of ../shared/corpus validate against their schemas.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install cmake g++ libgtest-dev python3 libxml2-utils

ci_build_preset default
# Without the corpus, the generated tables alone.
ci_tables=()
if ci_have_corpus "schema check of the corpus"; then
  ci_list_corpus_tables
fi
# Debian's interpreter, which the packages above install into.
KORVANE_EXE="$PWD/build/default/korvane" /usr/bin/python3 scripts/check_schema.py "${ci_tables[@]}"

#!/usr/bin/env bash
# Every real table of ../shared/corpus in the well-formed mode under each
# label, with the Linux build: the documents must be accepted by xmllint and
# lxml and hold the values python3-dbfread reads from the same tables. Also
# prints how many default-mode documents xmllint accepts, for information.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install cmake g++ libgtest-dev python3 python3-lxml python3-dbfread libxml2-utils

ci_have_corpus "well-formed corpus check" || exit 0

ci_build_preset default
ci_list_corpus_tables
# Debian's interpreter, which the packages above install into.
KORVANE_EXE="$PWD/build/default/korvane" /usr/bin/python3 scripts/check_well_formed_corpus.py "${ci_tables[@]}"

#!/usr/bin/env bash
# Every real table of ../shared/corpus in the well-formed mode under each
# label, with the Linux build: the documents must be accepted by xmllint and
# lxml and hold the values python3-dbfread reads from the same tables. Also
# prints how many default-mode documents xmllint accepts, for information.
set -euo pipefail
cd "$(dirname "$0")/../.."

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq cmake g++ libgtest-dev python3 python3-lxml python3-dbfread \
  libxml2-utils >/dev/null

corpus=../shared/corpus
if [ ! -d "$corpus" ]; then
  echo "no $corpus: well-formed corpus check skipped"
  exit 0
fi

cmake --preset default >/dev/null
cmake --build --preset default
# Debian's interpreter, which the packages above install into.
KORVANE_EXE="$PWD/build/default/korvane" /usr/bin/python3 scripts/check_well_formed_corpus.py "$corpus"

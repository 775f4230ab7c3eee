#!/usr/bin/env bash
# The committed code page tables are what the generator makes of python3's
# codecs: regenerate them to a temporary file and compare.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install python3

generated=$(mktemp)
trap 'rm -f "$generated"' EXIT
python3 scripts/generate_code_pages.py "$generated"
if ! diff -u src/text/code_page_tables.cpp "$generated" >/dev/null; then
  echo "src/text/code_page_tables.cpp differs from what scripts/generate_code_pages.py writes:" >&2
  diff -u src/text/code_page_tables.cpp "$generated" | head -n 40 >&2
  exit 1
fi
echo "code page tables match their generator"

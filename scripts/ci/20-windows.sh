#!/usr/bin/env bash
# The 32-bit Windows build: cross-compiled with mingw-w64 together with its
# unit tests (against GoogleTest built from Debian's sources), which run
# under Wine; then the whole end-to-end suite run against korvane.exe under
# Wine, expecting the same bytes as from the Linux build.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install_wine cmake g++ libgtest-dev googletest g++-mingw-w64-i686-posix

# The native build runs the end-to-end suite and is the reference.
ci_build_preset default
ci_build_preset windows-x86
# The version resource names the project's version.
bash scripts/check_version.sh build/windows-x86/korvane.exe

. scripts/lib/windows.sh
check_system_dlls_only build/windows-x86/korvane.exe

# The image header names Windows Vista (6.0), the oldest Windows whose
# system has every function korvane.exe imports (the writer thread's slim
# lock and condition variables), so that an older one refuses to start it.
pe_header=$(i686-w64-mingw32-objdump -p build/windows-x86/korvane.exe)
for field in MajorSubsystemVersion=6 MinorSubsystemVersion=0 MajorOSystemVersion=6 \
    MinorOSystemVersion=0; do
  if ! grep -qE "^${field%=*}[[:space:]]+${field#*=}\$" <<<"$pe_header"; then
    echo "korvane.exe: the image header does not say ${field%=*} ${field#*=}" >&2
    exit 1
  fi
done

# One wine server for the whole run, started here rather than by a test.
export WINEPREFIX="${WINEPREFIX:-$(mktemp -d)}"
start_wine
trap stop_wine EXIT

# The unit tests, built for Windows; ctest runs them under Wine.
ctest --preset windows-x86 -j"${CTEST_PARALLEL_LEVEL:-$(nproc)}"

. scripts/lib/ordinary_user.sh
run_e2e_suite "$PWD/build/windows-x86/korvane.exe" wine
run_e2e_as_ordinary_user "$PWD/build/windows-x86/korvane.exe" wine

# Both builds on real tables: the same version line, exit status and bytes.
. scripts/lib/corpus_compare.sh
compare_corpus_with_linux Windows wine "$PWD/build/windows-x86/korvane.exe"

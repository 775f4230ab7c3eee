#!/usr/bin/env bash
# Static analysis of the program's code under src/: clang-tidy with the
# checks of .clang-tidy (every finding an error) on the compile commands of
# the default build, and cppcheck. Either one's finding fails the check;
# docs/robustness.md tells which checks are off and why.
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/lib/common.sh

ci_install cmake g++ libgtest-dev clang-tidy cppcheck python3

# The compile commands are all clang-tidy needs: configured, not built.
cmake --preset default >/dev/null
echo "=== clang-tidy $(clang-tidy --version | sed -n 's/.*version //p' | head -n 1)"
run-clang-tidy -p build/default -quiet "$PWD/src/.*\.cpp\$"

echo "=== cppcheck $(cppcheck --version)"
cppcheck --enable=warning,performance,portability --std=c++20 --language=c++ \
  --error-exitcode=1 --inline-suppr --quiet -I src src
echo "static analysis found nothing in src/"

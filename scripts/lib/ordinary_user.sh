# Sourced by the CI steps that run the end-to-end suite.

# Runs the end-to-end suite of build/default against the binary $1,
# launched by the program $2 if given: through ctest, or with $3 = direct
# as the test program itself (ctest writes its log into the build tree,
# where an ordinary user may not write). For the Windows build under Wine,
# the suites whose names begin with Posix are left out: links, FIFOs,
# devices, signals and permission bits are what only POSIX systems have.
run_e2e_suite() {
  local exe=$1 wrapper=${2:-} how=${3:-ctest} posix_only=Posix leave_out=()
  if [ "$how" = direct ]; then
    [ "$wrapper" = wine ] && leave_out=("--gtest_filter=-$posix_only*")
    KORVANE_EXE="$exe" KORVANE_WRAPPER="$wrapper" build/default/tests/korvane_e2e_tests "${leave_out[@]}"
  else
    [ "$wrapper" = wine ] && leave_out=(-E "^e2e[.]$posix_only")
    KORVANE_EXE="$exe" KORVANE_WRAPPER="$wrapper" \
      ctest --test-dir build/default -L e2e "${leave_out[@]}" --output-on-failure --no-tests=error
  fi
}

# Runs the whole end-to-end suite of build/default once more as an ordinary
# user (nobody) against the binary $1, launched by the program $2 if given,
# when the step runs as root: the tests of write permissions skip for root.
# The user may read and search every directory (CAP_DAC_READ_SEARCH), so
# that a checkout under /root is reachable, but writes only where the
# permissions allow. Fails when a test fails or skips.
run_e2e_as_ordinary_user() {
  local exe=$1 wrapper=${2:-} home status=0
  [ "$(id -u)" = 0 ] || return 0
  home=$(mktemp -d)
  chown 65534:65534 "$home"
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    --inh-caps=+dac_read_search --ambient-caps=+dac_read_search \
    env HOME="$home" TMPDIR="$home" WINEPREFIX="$home/wineprefix" \
    KORVANE_EXE="$exe" KORVANE_WRAPPER="$wrapper" bash -c '
      set -e
      if [ "$KORVANE_WRAPPER" = wine ]; then
        # A prefix and a server that belong to this user.
        . scripts/lib/windows.sh
        start_wine
        trap stop_wine EXIT
      fi
      . scripts/lib/ordinary_user.sh
      run_e2e_suite "$KORVANE_EXE" "$KORVANE_WRAPPER" direct' >"$home/log" 2>&1 || status=$?
  if [ "$status" != 0 ] || grep -q '^\[  SKIPPED \]' "$home/log"; then
    cat "$home/log" >&2
    echo "the end-to-end suite failed or skipped tests as an ordinary user" >&2
    exit 1
  fi
  echo "as an ordinary user: $(grep '^\[  PASSED  \]' "$home/log")"
  rm -rf "$home"
}

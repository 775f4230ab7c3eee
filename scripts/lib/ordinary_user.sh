# Sourced by the CI steps that run the end-to-end suite.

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
    env HOME="$home" TMPDIR="$home" WINEPREFIX="$home/wineprefix" WINEDEBUG=-all \
    KORVANE_EXE="$exe" KORVANE_WRAPPER="$wrapper" bash -c '
      set -e
      if [ "$KORVANE_WRAPPER" = wine ]; then
        # A prefix and a server that belong to this user.
        wine "$KORVANE_EXE" >/dev/null 2>&1 || true
        . scripts/lib/wine_server.sh
        start_wine_server
        trap "wineserver -k || true" EXIT
      fi
      filter=
      # What only POSIX systems have (links, FIFOs, devices, signals,
      # permission bits) is no case for the Windows build.
      [ "$KORVANE_WRAPPER" = wine ] && filter=--gtest_filter=-Posix*
      build/default/tests/korvane_e2e_tests $filter' >"$home/log" 2>&1 || status=$?
  if [ "$status" != 0 ] || grep -q '^\[  SKIPPED \]' "$home/log"; then
    cat "$home/log" >&2
    echo "the end-to-end suite failed or skipped tests as an ordinary user" >&2
    exit 1
  fi
  echo "as an ordinary user: $(grep '^\[  PASSED  \]' "$home/log")"
  rm -rf "$home"
}

# Sourced by the CI steps and scripts that check or run the Windows build.

# Fails, naming them, when the Windows program $1 needs a DLL beyond the
# system's own (kernel32, msvcrt): it is meant to be linked statically.
check_system_dlls_only() {
  local dlls extra
  dlls=$(i686-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p') || true
  if [ -z "$dlls" ]; then
    echo "$1 names no DLL: no Windows program" >&2
    return 1
  fi
  extra=$(grep -viE 'kernel32|msvcrt' <<<"$dlls" | tr '\n' ' ') || true
  if [ -n "$extra" ]; then
    echo "$1 needs a DLL beyond the system's: $extra" >&2
    return 1
  fi
}

# Makes Wine ready for many short runs in the prefix $WINEPREFIX, which the
# first start creates: messages off, then one persistent wine server, once
# the server that created the prefix has gone (a second server cannot start
# while it runs, and it ends a few seconds after its last client). A server
# that a test starts instead would run under that test's file size limit and
# crash when it writes its files. Then one program brings up the services
# that Wine keeps running beside the server: started by a test instead, they
# would inherit its output pipes and hold them open, and ctest, reading a
# test's output to its end, would wait for them until its timeout. Fails
# when Wine cannot create the prefix; stop_wine stops the server.
start_wine() {
  : "${WINEPREFIX:?start_wine needs WINEPREFIX}"
  export WINEPREFIX WINEDEBUG=-all
  # The first start creates the prefix; a Wine that cannot run fails here.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    echo "Wine could not create its prefix $WINEPREFIX" >&2
    return 1
  fi
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  wine_started_prefix=$WINEPREFIX
}

# Stops the wine server that start_wine started, if any; for traps.
stop_wine() {
  if [ -n "${wine_started_prefix:-}" ]; then
    WINEPREFIX=$wine_started_prefix wineserver -k 2>/dev/null || true
    wine_started_prefix=
  fi
}

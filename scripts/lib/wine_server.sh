# Sourced by the CI steps that run korvane.exe under Wine.

# Starts one persistent wine server for $WINEPREFIX, once the server that
# created the prefix has gone (a second server cannot start while it runs,
# and it ends a few seconds after its last client). A server that a test
# starts instead would run under that test's file size limit and crash when
# it writes its files. The caller stops the server with `wineserver -k`.
start_wine_server() {
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
}

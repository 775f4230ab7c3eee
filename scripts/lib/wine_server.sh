# Sourced by the CI steps that run korvane.exe under Wine.

# Starts one persistent wine server for $WINEPREFIX, once the server that
# created the prefix has gone (a second server cannot start while it runs,
# and it ends a few seconds after its last client). A server that a test
# starts instead would run under that test's file size limit and crash when
# it writes its files. Then one program brings up the services that Wine
# keeps running beside the server: started by a test instead, they would
# inherit its output pipes and hold them open, and ctest, reading a test's
# output to its end, would wait for them until its timeout. The caller
# stops the server with `wineserver -k`.
start_wine_server() {
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

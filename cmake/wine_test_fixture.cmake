# wine_test_fixture(): the CTest fixture "wine", which every test run under
# Wine requires (FIXTURES_REQUIRED wine).
#
# The first Wine process starts wineserver and Wine's background services, and
# they inherit that process's output pipe. ctest waits for the pipe to close,
# so without the fixture each test would take as long as the services live
# (about 2.4 s). The setup starts the server and the services once with their
# output detached, and also creates the prefix; the cleanup stops the server.
#
# A server may still be lingering from the test listing that ctest runs first.
# It would not be replaced by a persistent one, and when its linger time ran
# out a test starting just then would fail, so the setup stops it first.
function(wine_test_fixture)
  if(NOT CMAKE_CROSSCOMPILING OR NOT WINE64_EXECUTABLE)
    return()
  endif()
  set(wine_env env "WINEPREFIX=${WINE_PREFIX_DIR}" WINEDEBUG=-all
      "WINEDLLOVERRIDES=mscoree,mshtml=")
  # The server first, then Wine (WINE_LAUNCHER: wine64, perhaps behind
  # setarch) for wineboot.
  add_test(NAME wine_setup
           COMMAND ${wine_env} sh -c [[
mkdir -p "$WINEPREFIX" || exit 1
server=$1
shift
"$server" -k >/dev/null 2>&1
"$server" -w >/dev/null 2>&1
"$server" -p </dev/null >/dev/null 2>&1
"$@" wineboot -i </dev/null >/dev/null 2>&1
]] wine_setup "${WINESERVER_EXECUTABLE}" ${WINE_LAUNCHER})
  add_test(NAME wine_cleanup
           COMMAND ${wine_env} "${WINESERVER_EXECUTABLE}" -k)
  set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
  set_tests_properties(wine_cleanup PROPERTIES FIXTURES_CLEANUP wine)
endfunction()

# wine_test_fixture(): the CTest fixture "wine", which every test run under
# Wine requires (FIXTURES_REQUIRED wine).
#
# The first Wine process starts wineserver and Wine's background services, and
# they inherit that process's output pipe. ctest waits for the pipe to close,
# so without the fixture each test would take as long as the services live
# (about 2.4 s). The setup starts the server and the services once with their
# output detached, and also creates the prefix; the cleanup stops the server.
function(wine_test_fixture)
  if(NOT CMAKE_CROSSCOMPILING OR NOT WINE64_EXECUTABLE)
    return()
  endif()
  set(wine_env env "WINEPREFIX=${WINE_PREFIX_DIR}" WINEDEBUG=-all
      "WINEDLLOVERRIDES=mscoree,mshtml=")
  add_test(NAME wine_setup
           COMMAND ${wine_env} sh -c [[
mkdir -p "$WINEPREFIX" &&
"$0" -p </dev/null >/dev/null 2>&1
"$1" wineboot -i </dev/null >/dev/null 2>&1
]] "${WINESERVER_EXECUTABLE}" "${WINE64_EXECUTABLE}")
  add_test(NAME wine_cleanup
           COMMAND ${wine_env} "${WINESERVER_EXECUTABLE}" -k)
  set_tests_properties(wine_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
  set_tests_properties(wine_cleanup PROPERTIES FIXTURES_CLEANUP wine)
endfunction()

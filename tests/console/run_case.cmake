# Runs the built korrin on one console fixture, NAME.korrin, and compares the
# whole transcript (standard output, standard error and exit status) with
# NAME.expected.
#
#   cmake -DKORRIN=path/to/korrin -DCASE=path/to/NAME -P run_case.cmake
#
# Optional: -DEXPECTED=FILE compares with FILE instead of NAME.expected, and
# -DEMULATOR="env|VAR=VALUE|wine64" runs korrin under that command (its words
# separated by |), as a cross build's tests run.
#
# korrin runs in the fixture's folder as "korrin --script NAME.korrin", so
# errors read "NAME.korrin:LINE: ...". Directives, comment lines in the
# fixture, change that:
#   # run: korrin ARGS...   runs korrin with ARGS instead, the fixture on its
#                           standard input
#   # mask: pickups         replaces every pickup name with PICKUP, for
#                           transcripts that show the clock-seeded ladder
# The folder of korrin, which is the default plugin folder, reads $PLUGIN_DIR.

get_filename_component(dir "${CASE}" DIRECTORY)
get_filename_component(name "${CASE}" NAME)
get_filename_component(pluginDir "${KORRIN}" DIRECTORY)
if(NOT EXPECTED)
  set(EXPECTED "${CASE}.expected")
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(STRINGS "${CASE}.korrin" directives REGEX "^# (run|mask): ")

set(args --script "${name}.korrin")
set(mask OFF)
foreach(directive IN LISTS directives)
  if(directive MATCHES "^# run: korrin(.*)$")
    separate_arguments(args UNIX_COMMAND "${CMAKE_MATCH_1}")
  elseif(directive STREQUAL "# mask: pickups")
    set(mask ON)
  else()
    message(FATAL_ERROR "${name}.korrin: unknown directive: ${directive}")
  endif()
endforeach()

execute_process(
  COMMAND ${emulator} "${KORRIN}" ${args}
  WORKING_DIRECTORY "${dir}"
  INPUT_FILE "${CASE}.korrin"
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE status)

set(actual "-- stdout\n${out}-- stderr\n${err}-- exit status ${status}\n")
string(REPLACE "${pluginDir}" "$PLUGIN_DIR" actual "${actual}")
if(emulator)
  # A Windows program ends its lines in CR LF, and under Wine sees the build
  # machine's root as drive Z:.
  string(REPLACE "\r\n" "\n" actual "${actual}")
  string(REPLACE "/" "\\" windowsPluginDir "Z:${pluginDir}")
  string(REPLACE "${windowsPluginDir}" "$PLUGIN_DIR" actual "${actual}")
endif()
if(mask)
  foreach(pickup CarSpring Swapper BallFreeze BallGrapplingHook BallLasso
                 BallSpring BallVelcro BoostOverride GravityWell StrongHit
                 Tornado)
    string(REPLACE "${pickup}" "PICKUP" actual "${actual}")
  endforeach()
endif()

file(READ "${EXPECTED}" expected)
if(NOT actual STREQUAL expected)
  set(actualFile "${CMAKE_CURRENT_BINARY_DIR}/${name}.actual")
  file(WRITE "${actualFile}" "${actual}")
  execute_process(COMMAND diff -u "${EXPECTED}" "${actualFile}")
  message(FATAL_ERROR "${name}: the transcript differs (- expected, + actual);"
                      " the whole of it is in ${actualFile}")
endif()

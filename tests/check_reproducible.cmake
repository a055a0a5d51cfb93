cmake_minimum_required(VERSION 3.25)
# Builds the module, and pluginsdk which it links, in two fresh trees with the
# release settings and fails unless:
# - both trees give the same bytes (no time stamp, no random name, no path of
#   the tree the build ran in), and the same as the release tree that runs the
#   test, whose binaries are the ones packed;
# - neither tree's path is in its binaries;
# - the module still holds the full path of plugin/plugin_module.cpp: the
#   record's sourcePath is the compiler's own __FILE__, and a prefix map that
#   rewrote it to hide paths would change what a host shows.
#
# -DSOURCE_DIR, -DWORK_DIR (the trees go below it), -DBUILT_DIR (the release
# tree), -DGENERATOR, and either -DTOOLCHAIN_FILE or -DCXX_COMPILER;
# -DMODULE_NAME and -DSDK_NAME, the file names of the two binaries; the release
# tree's -DCXX_FLAGS, -DCXX_FLAGS_RELEASE and -DWARNINGS_AS_ERRORS.
foreach(variable IN ITEMS SOURCE_DIR WORK_DIR BUILT_DIR GENERATOR MODULE_NAME
                          SDK_NAME)
  if(NOT ${variable})
    message(FATAL_ERROR "check_reproducible.cmake needs -D${variable}")
  endif()
endforeach()

set(options -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Release
    -DPICKLADDER_RELEASE_BINARIES=ON -DPICKLADDER_BUILD_TESTS=OFF
    -DPICKLADDER_BUILD_BENCHMARKS=OFF
    -DPICKLADDER_WARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_CXX_FLAGS_RELEASE=${CXX_FLAGS_RELEASE}")
if(TOOLCHAIN_FILE)
  list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
else()
  list(APPEND options -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()

set(trees ${WORK_DIR}/first ${WORK_DIR}/second)
foreach(tree IN LISTS trees)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${tree}
                          ${options}
                  OUTPUT_VARIABLE output ERROR_VARIABLE output
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring ${tree} failed:\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree} --target PickLadder
                  OUTPUT_VARIABLE output ERROR_VARIABLE output
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "building ${tree} failed:\n${output}")
  endif()
endforeach()

set(source_path ${SOURCE_DIR}/plugin/plugin_module.cpp)
list(GET trees 0 first)
list(GET trees 1 second)
foreach(name IN ITEMS ${MODULE_NAME} ${SDK_NAME})
  foreach(other IN ITEMS ${second} ${BUILT_DIR})
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${first}/${name}
                            ${other}/${name}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${name} differs between ${first} and ${other}")
    endif()
  endforeach()
  foreach(tree IN LISTS trees)
    file(STRINGS ${tree}/${name} texts)
    string(FIND "${texts}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${tree}/${name} holds its build tree's path")
    endif()
  endforeach()
endforeach()

file(STRINGS ${first}/${MODULE_NAME} texts)
string(FIND "${texts}" "${source_path}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${MODULE_NAME} lacks the record's sourcePath "
                      "${source_path}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
message(STATUS "${MODULE_NAME} and ${SDK_NAME}: the same bytes from three "
               "trees")

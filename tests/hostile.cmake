# The hostile modules (fixtures/hostile.cpp), one for each way a module can
# break the host that loads it, and the tests that load them: through the
# loader, and through korrin play for the one that ends its own match. On
# Windows, the two whose start-up fails, against the trial load there.
if(WIN32)
  set(start_up_definitions)
  set(start_up_targets)
  foreach(way IN ITEMS START_THROWS START_FAULTS)
    string(TOLOWER "hostile_${way}" hostile)
    add_test_plugin(${hostile} fixtures/hostile.cpp
                    DEFINITIONS HOSTILE=HOSTILE_${way})
    list(APPEND start_up_definitions
         "HOSTILE_${way}_MODULE=\"$<TARGET_FILE:${hostile}>\"")
    list(APPEND start_up_targets ${hostile})
  endforeach()
  add_executable(loader_start_up_tests loader_start_up_windows_test.cpp)
  target_link_libraries(loader_start_up_tests PRIVATE korrin_loader
                        pickladder_test_support GTest::gtest_main
                        pickladder_warnings)
  target_compile_definitions(loader_start_up_tests PRIVATE
    ${start_up_definitions}
    PICKLADDER_MODULE="$<TARGET_FILE:PickLadder>"
    KORRIN_PROGRAM="$<TARGET_FILE:korrin>")
  add_dependencies(loader_start_up_tests korrin PickLadder ${start_up_targets})
  discover_tests(loader_start_up_tests TIMEOUT 120)
else()
set(hostile_definitions)
set(hostile_targets)
foreach(way IN ITEMS START_THROWS START_FAULTS START_TERMINATES START_EXITS
                     START_LINGERS
                     SHORT_EXPORTS ABSOLUTE_EXPORTS OVERSIZED_EXPORTS
                     DATA_FACTORY PHANTOM_SEGMENT STRAY_TEXT EMPTY_NAME
                     ENDS_MATCH ENDS_AFTER_GOAL HOOK_IN_HOOK THREAD_CALLS
                     KEEP_VALUES READS_INPUT)
  string(TOLOWER "hostile_${way}" hostile)
  set(hostile_options DEFINITIONS HOSTILE=HOSTILE_${way})
  if(way MATCHES "^ENDS_")
    string(TOLOWER "${way}" folder)
    list(APPEND hostile_options AS_PICKLADDER_IN ${folder})
  elseif(way STREQUAL "KEEP_VALUES")
    list(APPEND hostile_options DEFAULT_VISIBILITY)
  endif()
  add_test_plugin(${hostile} fixtures/hostile.cpp ${hostile_options})
  list(APPEND hostile_definitions
       "HOSTILE_${way}_MODULE=\"$<TARGET_FILE:${hostile}>\"")
  list(APPEND hostile_targets ${hostile})
endforeach()

# Its first section right after its program headers, with no build-id note
# before it.
target_link_options(hostile_phantom_segment PRIVATE
  -Wl,-T,${CMAKE_CURRENT_SOURCE_DIR}/fixtures/after_headers.ld
  -Wl,--build-id=none)
set_property(TARGET hostile_phantom_segment APPEND PROPERTY LINK_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/after_headers.ld)

# A plugin that is right but needs a library beside it, found through its
# $ORIGIN; the test program does not link the library.
add_library(beside_helper SHARED fixtures/beside_helper.cpp)
target_compile_definitions(beside_helper PRIVATE KORRIN_PLUGIN_BUILD)
target_include_directories(beside_helper PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(beside_helper PROPERTIES CXX_VISIBILITY_PRESET hidden)
add_test_plugin(beside fixtures/beside.cpp)
target_link_libraries(beside PRIVATE beside_helper)
list(APPEND hostile_definitions "BESIDE_MODULE=\"$<TARGET_FILE:beside>\"")
list(APPEND hostile_targets beside)
# The same, whose start-up throws.
add_test_plugin(beside_start_throws fixtures/beside.cpp
                DEFINITIONS BESIDE_START_THROWS)
target_link_libraries(beside_start_throws PRIVATE beside_helper)
list(APPEND hostile_definitions
     "BESIDE_START_THROWS_MODULE=\"$<TARGET_FILE:beside_start_throws>\"")
list(APPEND hostile_targets beside_start_throws)

# The module swapped for another after its check, before its load by path.
target_compile_definitions(loader_read_tests PRIVATE
  "BESIDE_MODULE=\"$<TARGET_FILE:beside>\""
  "PLUGINSDK_LIBRARY=\"$<TARGET_FILE:pluginsdk>\"")
add_dependencies(loader_read_tests beside)

add_executable(loader_hostile_tests loader_hostile_test.cpp)
target_link_libraries(loader_hostile_tests PRIVATE korrin_loader
                      pickladder_test_support GTest::gtest_main
                      pickladder_warnings)
target_compile_definitions(loader_hostile_tests PRIVATE ${hostile_definitions}
  PICKLADDER_MODULE="$<TARGET_FILE:PickLadder>"
  KORRIN_PROGRAM="$<TARGET_FILE:korrin>")
add_dependencies(loader_hostile_tests korrin PickLadder ${hostile_targets})
discover_tests(loader_hostile_tests TIMEOUT 120)
endif()

# The SDK's handles against what a plugin can do with them outside the rules.
target_sources(sdk_tests PRIVATE sdk_misuse_test.cpp)

# Under Valgrind as the other suites, by the valgrind test preset. The trial
# loads' children are left unwatched: the faulting one's fault is the point.
# The loop that races a file's replacement tests no memory and would take
# minutes there. The plugin with a library beside it is left out too, here
# and where a copy of it is loaded without its library: the system loader,
# searching the module's own run path, reads a word past the end of its copy
# of that path, which Valgrind reports inside ld.so.
if(VALGRIND_PROGRAM AND NOT WIN32 AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_test(NAME valgrind_loader_hostile_tests
           COMMAND ${VALGRIND_PROGRAM} --error-exitcode=1 --leak-check=full
                   --errors-for-leak-kinds=definite,indirect,possible
                   --child-silent-after-fork=yes
                   $<TARGET_FILE:loader_hostile_tests>
                   --gtest_filter=-*AFileReplacedWhileItIsLoaded*:*ALibraryBeside*:*TheSystemLoaderSaysWhatItCouldNotLoad*)
  set_tests_properties(valgrind_loader_hostile_tests PROPERTIES
                       LABELS valgrind)
endif()

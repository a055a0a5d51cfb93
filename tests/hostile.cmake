# The hostile modules (fixtures/hostile.cpp), one for each way a module can
# break the host that loads it, and the tests that load them: through the
# loader, and through korrin play for the one that ends its own match.
set(hostile_definitions)
set(hostile_targets)
foreach(way IN ITEMS START_THROWS START_FAULTS SHORT_EXPORTS DATA_FACTORY
                     STRAY_TEXT EMPTY_NAME ENDS_MATCH)
  string(TOLOWER "hostile_${way}" hostile)
  add_library(${hostile} MODULE fixtures/hostile.cpp
              ${PROJECT_SOURCE_DIR}/host/korrin_plugin.cpp)
  target_compile_definitions(${hostile} PRIVATE KORRIN_PLUGIN_BUILD
                             HOSTILE=HOSTILE_${way})
  target_link_libraries(${hostile} PRIVATE pluginsdk pickladder_warnings)
  set_target_properties(${hostile} PROPERTIES
    PREFIX "" CXX_VISIBILITY_PRESET hidden BUILD_RPATH "$ORIGIN")
  list(APPEND hostile_definitions
       "HOSTILE_${way}_MODULE=\"$<TARGET_FILE:${hostile}>\"")
  list(APPEND hostile_targets ${hostile})
endforeach()
set_target_properties(hostile_ends_match PROPERTIES
  OUTPUT_NAME PickLadder BUILD_RPATH "$ORIGIN/.."
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/ends_match
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/ends_match)

add_executable(loader_hostile_tests loader_hostile_test.cpp)
target_link_libraries(loader_hostile_tests PRIVATE korrin_loader
                      pickladder_test_support GTest::gtest_main
                      pickladder_warnings)
target_compile_definitions(loader_hostile_tests PRIVATE ${hostile_definitions}
  PICKLADDER_MODULE="$<TARGET_FILE:PickLadder>"
  KORRIN_PROGRAM="$<TARGET_FILE:korrin>")
add_dependencies(loader_hostile_tests korrin PickLadder ${hostile_targets})
discover_tests(loader_hostile_tests TIMEOUT 120)

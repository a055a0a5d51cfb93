cmake_minimum_required(VERSION 3.25)
# Fails if a file includes a header of a layer it must not reach:
#
#   cmake -DSOURCE_DIR=path/to/the/project -P check_layers.cmake
#
# The module (host/, ladder/, plugin/) stands on the standard library and the
# host interface alone; in the stand-in host each layer includes only those
# before it: sdk/, then loader/, then console/, then the korrin/ program.
set(allowed_host host)
set(allowed_ladder host ladder)
set(allowed_plugin host ladder plugin)
set(allowed_sdk host sdk)
set(allowed_loader host sdk loader)
set(allowed_console host sdk loader console)
set(allowed_korrin host ladder plugin sdk loader console korrin)
set(layers host ladder plugin sdk loader console korrin)

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h"
       "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.in"
       "${SOURCE_DIR}/${layer}/*.rc")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1"
                           header "${line}")
      string(REGEX MATCH "^[^/]+" folder "${header}")
      # A header of no layer (one beside the file, say) must not hide one.
      if(NOT header MATCHES "/" OR NOT folder IN_LIST allowed_${layer})
        file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
        string(APPEND violations "\n  ${where}: #include \"${header}\"")
      endif()
    endforeach()
  endforeach()
endforeach()
# korrin play is a front end of its own: of the console it uses the painter
# alone, so that a change to the console's lines cannot reach it.
file(GLOB play_sources "${SOURCE_DIR}/korrin/play.*")
foreach(source IN LISTS play_sources)
  file(STRINGS "${source}" includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*\"console/")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "\"console/paint\\.h\"")
      file(RELATIVE_PATH where "${SOURCE_DIR}" "${source}")
      string(APPEND violations "\n  ${where}: ${line} (play uses only the painter)")
    endif()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "includes across the layers' boundaries:${violations}")
endif()

cmake_minimum_required(VERSION 3.25)
# Fails unless the module's dynamic symbol table defines exactly the plugin's
# interface: exports, getPlugin, deleteMe and the members of the base class.
execute_process(COMMAND ${NM} -D --defined-only -C ${MODULE}
                OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(required exports getPlugin deleteMe
    "Korrin::Plugin::KorrinPlugin::onLoad()"
    "Korrin::Plugin::KorrinPlugin::onUnload()"
    "Korrin::Plugin::KorrinPlugin::KorrinPlugin()"
    "Korrin::Plugin::KorrinPlugin::~KorrinPlugin()"
    "Korrin::Plugin::KorrinPlugin::KorrinPlugin(Korrin::Plugin::KorrinPlugin const&)"
    "Korrin::Plugin::KorrinPlugin::KorrinPlugin(Korrin::Plugin::KorrinPlugin&&)"
    "Korrin::Plugin::KorrinPlugin::operator=(Korrin::Plugin::KorrinPlugin const&)"
    "Korrin::Plugin::KorrinPlugin::operator=(Korrin::Plugin::KorrinPlugin&&)"
    "vtable for Korrin::Plugin::KorrinPlugin")
set(found "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <type> <name>"
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
  list(APPEND found "${name}")
  if(name MATCHES "^(exports|getPlugin|deleteMe)$"
     OR name MATCHES "^Korrin::Plugin::KorrinPlugin::"
     OR name MATCHES "^(vtable|typeinfo|typeinfo name) for Korrin::Plugin::KorrinPlugin$")
    continue()
  endif()
  message(FATAL_ERROR "unexpected exported symbol: ${line}")
endforeach()
foreach(name IN LISTS required)
  if(NOT name IN_LIST found)
    message(FATAL_ERROR "missing exported symbol: ${name}\n${table}")
  endif()
endforeach()

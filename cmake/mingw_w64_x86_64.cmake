# Toolchain for 64-bit Windows with Debian's MinGW-w64 cross compiler (posix
# threads). Tests built with it run under Wine through the cross-compiling
# emulator, in a Wine prefix of their own under the build folder.
#
# Needs g++-mingw-w64-x86-64-posix, wine64 and wine (for wineserver).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw x86_64-w64-mingw32)
# The explicit -posix names: the plain x86_64-w64-mingw32-g++ is an
# alternatives link that may point at the win32-threads flavour, whose GCC 12
# standard library has no std::thread or std::mutex.
find_program(CMAKE_C_COMPILER NAMES ${_mingw}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${_mingw}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${_mingw}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${_mingw}-gcc-ar-posix ${_mingw}-ar)
find_program(CMAKE_RANLIB NAMES ${_mingw}-gcc-ranlib-posix ${_mingw}-ranlib)
find_program(CMAKE_OBJDUMP NAMES ${_mingw}-objdump)

# Headers and libraries from the MinGW sysroot only, programs from the build
# machine.
set(CMAKE_FIND_ROOT_PATH /usr/${_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtime is linked statically, so no libgcc_s_seh-1.dll,
# libstdc++-6.dll or libwinpthread-1.dll has to lie beside the programs.
# It has to be -static: the usual "--whole-archive -lwinpthread" also links
# winpthread's own version resource, which then wins over the module's, and
# -static-libgcc -static-libstdc++ alone still import libwinpthread-1.dll.
set(_static_runtime "-static -static-libgcc -static-libstdc++")
# --exclude-all-symbols: a DLL exports what is marked dllexport and nothing
# else, even when nothing is marked (the linker would then export every global
# symbol, the runtime's included).
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT
    "${_static_runtime} -Wl,--exclude-all-symbols")
set(CMAKE_MODULE_LINKER_FLAGS_INIT
    "${_static_runtime} -Wl,--exclude-all-symbols")

# Debian has no /usr/bin/wine64: the 64-bit loader lives in /usr/lib/wine, and
# /usr/bin/wine is a script that prefers a 32-bit Wine.
find_program(WINE64_EXECUTABLE NAMES wine64 PATHS /usr/lib/wine
             NO_CMAKE_FIND_ROOT_PATH)
find_program(WINESERVER_EXECUTABLE NAMES wineserver PATHS /usr/lib/wine
             NO_CMAKE_FIND_ROOT_PATH)
if(WINE64_EXECUTABLE AND WINESERVER_EXECUTABLE)
  # The suite's own prefix, not the user's ~/.wine: created on the first test
  # run (about 700 MB, 2-3 s). Must be an absolute path owned by the user.
  set(WINE_PREFIX_DIR "${CMAKE_BINARY_DIR}/wineprefix"
      CACHE PATH "Wine prefix the tests run in")
  # Debian's Wine has no preloader to keep Windows' fixed addresses free, so
  # now and then (about one start in a thousand under ctest) address-space
  # randomisation puts something where the shared user data must go, and
  # wine64 exits with status 1 ("failed to map the shared user data").
  # setarch -R turns the randomisation off for Wine alone.
  find_program(SETARCH_EXECUTABLE setarch)
  if(SETARCH_EXECUTABLE)
    set(WINE_LAUNCHER "${SETARCH_EXECUTABLE}" x86_64 -R "${WINE64_EXECUTABLE}")
  else()
    set(WINE_LAUNCHER "${WINE64_EXECUTABLE}")
  endif()
  # mscoree and mshtml off: no offer to install Mono or Gecko on a machine
  # with a display. LC_ALL=C: the system's messages, which the tests compare,
  # in English whatever the machine's language.
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env "WINEPREFIX=${WINE_PREFIX_DIR}" WINEDEBUG=-all
      "WINEDLLOVERRIDES=mscoree,mshtml=" LC_ALL=C ${WINE_LAUNCHER})
else()
  message(WARNING "wine64 or wineserver not found: the Windows build cannot "
                  "run its tests (apt-get install wine64 wine)")
endif()

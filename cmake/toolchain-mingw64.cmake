# Cross build for 64-bit Windows with Debian's mingw-w64 (the -posix compilers, which have
# std::thread). Programs link the C and C++ run-times statically, so they need no DLL beyond the
# system's. Tests run under Wine through scripts/wine/run, which only works inside the private
# namespace scripts/test-windows sets up.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAMARIND_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAMARIND_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAMARIND_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAMARIND_MINGW_PREFIX}-windres)
set(CMAKE_AR ${TAMARIND_MINGW_PREFIX}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${TAMARIND_MINGW_PREFIX}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TAMARIND_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine/run)

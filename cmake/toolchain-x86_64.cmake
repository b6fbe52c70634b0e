# Cross-compiling for Windows with mingw-w64 (posix thread model).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CORVO_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVO_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVO_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVO_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CORVO_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Debian keeps the 64-bit loader out of PATH; /usr/bin/wine is a wrapper that picks it.
find_program(CORVO_WINE64 wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVO_WINE64})

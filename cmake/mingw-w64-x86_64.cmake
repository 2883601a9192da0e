# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix threads). Given by absolute
# path (scripts/windows-build does); SHELF_WINDOWS_DEPS names the folder of the dependencies
# built for Windows, which is searched before the compiler's own root.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{SHELF_WINDOWS_DEPS})
  list(PREPEND CMAKE_FIND_ROOT_PATH $ENV{SHELF_WINDOWS_DEPS})
endif()
if(SHELF_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${SHELF_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Runs the test programs (and gtest's discovery) under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

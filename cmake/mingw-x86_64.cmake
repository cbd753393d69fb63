# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (x86_64, posix threads).
# The libraries cross-built by tools/win32/build-deps.sh --arch x86_64 are searched in
# KESTRIX_WIN32_PREFIX (a ';'-separated list of install folders) besides the compiler's sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
if(NOT KESTRIX_WIN32_PREFIX AND DEFINED ENV{KESTRIX_WIN32_PREFIX})
  set(KESTRIX_WIN32_PREFIX "$ENV{KESTRIX_WIN32_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${KESTRIX_WIN32_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cross-compiling for 32-bit Windows with Debian's mingw-w64 (i686, posix threads).
# The libraries cross-built by tools/win32/build-deps.sh are searched in KESTRIX_WIN32_PREFIX
# (a ';'-separated list of install folders) besides the compiler's own sysroot.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(triple i686-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
# SSE2 arithmetic instead of the x87's 80-bit registers, so that float results equal those of
# the x86_64 build bit for bit.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
if(NOT KESTRIX_WIN32_PREFIX AND DEFINED ENV{KESTRIX_WIN32_PREFIX})
  set(KESTRIX_WIN32_PREFIX "$ENV{KESTRIX_WIN32_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${KESTRIX_WIN32_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

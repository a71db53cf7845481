# Cross-compiling the 32-bit Windows DLL and test programs with mingw-w64 (Debian's
# g++-mingw-w64-i686); the tests run under wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(NORVIX_MINGW_TARGET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

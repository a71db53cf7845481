# Cross-compiling the 64-bit Windows DLL and test programs with mingw-w64 (Debian's
# g++-mingw-w64-x86-64); the tests run under 64-bit wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NORVIX_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)

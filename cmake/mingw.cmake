# What the mingw-w64 toolchain files share; they set CMAKE_SYSTEM_PROCESSOR and the target
# triple NORVIX_MINGW_TARGET first. The tests run under wine through tests/wine/wine_emulator.sh.
set(CMAKE_SYSTEM_NAME Windows)
# The posix thread model: GoogleTest needs std::mutex; -static keeps winpthread inside.
set(CMAKE_C_COMPILER ${NORVIX_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NORVIX_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${NORVIX_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${NORVIX_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No runtime DLLs beyond those Windows ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

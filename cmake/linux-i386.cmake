# Building for 32-bit Linux on a 64-bit one (Debian's gcc-multilib, or clang with the i386
# runtimes of libclang-rt): the 32-bit arithmetic that the 32-bit DLL runs, natively, under the
# sanitizers and the fuzzer. Libraries come from the i386 multiarch folders (zlib1g-dev:i386,
# libpng-dev:i386); GoogleTest is built from its source with these flags.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
# pkg-config finds the i386 libraries' files, never the 64-bit ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)

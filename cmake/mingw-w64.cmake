# Cross build of the Windows x86-64 module with Debian's mingw-w64.
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The -posix compilers use the POSIX thread model, which gives libstdc++
# std::thread and std::mutex; the plain ones (win32 model) lack them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUORVEL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_PREFIX}-windres)

# mingw's own libraries (zlib), and any root given on the command line: the
# prefix of FreeType and HarfBuzz that scripts/prebuild/windows.sh builds.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_PREFIX})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)


# pkg-config reads mingw's .pc files only (plus those of CMAKE_PREFIX_PATH),
# never the build machine's own Linux ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${QUORVEL_MINGW_PREFIX}/lib/pkgconfig)

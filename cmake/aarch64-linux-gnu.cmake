# Cross build for Linux arm64 with Debian's aarch64 toolchain and Debian's
# arm64 libraries installed beside the native ones (multiarch):
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install -y g++-aarch64-linux-gnu libspng-dev:arm64 libjpeg-dev:arm64 ...
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# There is no separate sysroot: the arm64 libraries live in
# /usr/lib/aarch64-linux-gnu and their headers in /usr/include(/aarch64-linux-gnu),
# which the cross compiler already searches.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(QUORVEL_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${QUORVEL_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVEL_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORVEL_CROSS_TRIPLET})

# find_library and find_path look in <prefix>/lib/aarch64-linux-gnu and
# <prefix>/include/aarch64-linux-gnu first; the host's own library folder
# (/usr/lib/x86_64-linux-gnu) is never searched, so no amd64 library can be
# picked up by mistake.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# pkg-config reads the arm64 .pc files only (plus those of CMAKE_PREFIX_PATH).
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUORVEL_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)

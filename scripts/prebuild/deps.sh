#!/usr/bin/env bash
# scripts/prebuild/deps.sh ARCH (x64 or arm64)
#
# The picture libraries of a prebuilt module, as static archives whose code
# can go into a shared object. Debian's own archives are used where they
# can (giflib, libwebp, zlib, xz, jbigkit, libdeflate, Lerc, libexif); the
# others are built here from Debian's source packages, the same versions and
# patches as the system's libraries:
#   libspng        Debian ships no static archive at all;
#   libjpeg-turbo, libtiff, libzstd
#                  Debian's amd64 archives are position-dependent code that
#                  reaches glibc's stderr directly, which no shared object may
#                  do (arm64's would link, but both arches build the same
#                  sources so that their modules decode alike);
#   freetype, harfbuzz, fribidi, nlohmann-json3
#                  the design's text and JSON: Debian ships no
#                  position-independent archive of FreeType, HarfBuzz or
#                  FriBidi.
#                  FreeType without bzip2, PNG, Brotli or HarfBuzz (its
#                  zlib is Debian's); HarfBuzz as its one-file build, which
#                  shapes with its own OpenType code from the font's bytes
#                  (no FreeType, glib, ICU or graphite); FriBidi's C files
#                  as they are (common.sh); nlohmann's header.
# Installs into build-prebuild/linux-ARCH/deps; prints that folder.
source "$(dirname "$0")/common.sh"
# The caller reads the folder from standard output: everything else (apt,
# the builds) goes to standard error.
exec 3>&1 1>&2

arch="${1:?usage: deps.sh x64|arm64}"
triplet="$(qv_triplet "$arch")"
deb_arch="$(qv_debian_arch "$arch")"
out="$QV_WORK/linux-$arch/deps"
prefix="$out/prefix"
sources="$QV_WORK/sources"
host_arch="$(dpkg --print-architecture)"

# Build tools, and the Debian archives used as they are plus the headers
# that the source builds compile against.
# libexif-dev: its archive is position-independent on both arches, for when
# the build links libexif. libtiff-dev: only its tiffconf.h, which the
# codecs of the libtiff built here are checked against.
dev_packages=(libgif-dev libwebp-dev zlib1g-dev liblzma-dev libjbig-dev libdeflate-dev liblerc-dev libexif-dev libtiff-dev)
if [ "$deb_arch" = "$host_arch" ]; then
  qv_apt_install cmake make gcc g++ nasm dpkg-dev pkg-config "${dev_packages[@]}"
else
  if ! grep -qx "$deb_arch" <<< "$(dpkg --print-foreign-architectures)"; then
    [ "$(id -u)" -eq 0 ] || qv_die "Debian architecture $deb_arch is not enabled (dpkg --add-architecture $deb_arch)"
    dpkg --add-architecture "$deb_arch"
    apt-get -o DPkg::Lock::Timeout=600 update -qq
  fi
  qv_apt_install cmake make dpkg-dev pkg-config "gcc-$triplet" "g++-$triplet" "${dev_packages[@]/%/:$deb_arch}"
fi

# Debian's source packages, fetched once.
qv_debian_sources "$QV_WORK/apt" "$sources" libspng libjpeg-turbo tiff libzstd freetype harfbuzz fribidi nlohmann-json3
src_dir() { qv_source_dir "$sources" "$1"; }

# Debian's hardening flags, -O2 as Debian builds them, position-independent
# code, and no fused multiply-add (as the core) so that both arches compute
# alike. The source paths that assertions print are made relative, so that
# the modules' bytes do not depend on where the checkout is.
cflags="-O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -ffp-contract=off -ffile-prefix-map=$QV_WORK/="
cmake_common=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cflags"
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF
  "-DCMAKE_INSTALL_PREFIX=$prefix" "-DCMAKE_INSTALL_LIBDIR=$prefix/lib" "-DCMAKE_PREFIX_PATH=$prefix")
if [ "$deb_arch" != "$host_arch" ]; then
  cmake_common+=("-DCMAKE_TOOLCHAIN_FILE=$QV_ROOT/cmake/$triplet.cmake")
fi

build() {
  local name="$1" source="$2"; shift 2
  local dir="$out/build/$name"
  if [ -f "$dir/.installed" ]; then return; fi
  qv_log "linux-$arch: $name from ${source#"$QV_WORK"/}"
  rm -rf "$dir"
  cmake -S "$source" -B "$dir" "${cmake_common[@]}" "$@" > "$dir.log" 2>&1 ||
    { tail -n 40 "$dir.log"; qv_die "configuring $name failed (log: $dir.log)"; }
  { cmake --build "$dir" --parallel "$QV_JOBS" && cmake --install "$dir"; } >> "$dir.log" 2>&1 ||
    { tail -n 40 "$dir.log"; qv_die "building $name failed (log: $dir.log)"; }
  touch "$dir/.installed"
}

mkdir -p "$out/build"

# libspng as Debian builds it: without its SIMD filters (-Denable_opt=false).
# One C file; its CMake project cannot build the static library alone.
build_spng() {
  local source dir="$out/build/spng"
  source="$(src_dir libspng)"
  [ -f "$dir/.installed" ] && return
  qv_log "linux-$arch: spng from sources/$(basename "$source")"
  rm -rf "$dir" && mkdir -p "$dir" "$prefix/lib" "$prefix/include"
  # shellcheck disable=SC2086
  "$cc" $cflags -fPIC -DSPNG_DISABLE_OPT=1 -DSPNG_STATIC -c "$source/spng/spng.c" -o "$dir/spng.o"
  "$ar" rcs "$prefix/lib/libspng.a" "$dir/spng.o"
  cp "$source/spng/spng.h" "$prefix/include/"
  touch "$dir/.installed"
}
if [ "$deb_arch" = "$host_arch" ]; then cc=gcc cxx=g++ ar=ar strip=strip; else cc="$triplet-gcc" cxx="$triplet-g++" ar="$triplet-ar" strip="$triplet-strip"; fi
build_spng
mkdir -p "$prefix/lib/pkgconfig"
cat > "$prefix/lib/pkgconfig/spng.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library (static, position-independent)
Version: $(basename "$(src_dir libspng)" | sed 's/^libspng-//')
Libs: -L\${libdir} -lspng
Libs.private: -lz -lm
Cflags: -I\${includedir}
EOF

# libjpeg-turbo with its SIMD code, libjpeg 6.2's interface, as Debian's
# libjpeg62-turbo.
build jpeg "$(src_dir libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
  -DWITH_JAVA=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DWITH_JPEG8=OFF

# libzstd with the legacy formats, as Debian configures it.
build zstd "$(src_dir libzstd)/build/cmake" -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
  -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=ON -DBUILD_TESTING=OFF

# libtiff with every codec Debian's has; checked against Debian's tiffconf.h
# below, so a dependency that was not found cannot drop a codec unnoticed.
build tiff "$(src_dir tiff)" -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Dcxx=OFF -Dld-version-script=OFF -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dzlib=ON -Dlibdeflate=ON \
  -Dpixarlog=ON -Djbig=ON -Dlerc=ON -Dlzma=ON -Dzstd=ON -Dwebp=ON -Dsphinx=OFF

# FreeType as Debian configures it, less the libraries a scalable font's
# outlines do not need.
build freetype "$(src_dir freetype)" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
[ -f "$prefix/lib/pkgconfig/freetype2.pc" ] || qv_die "FreeType installed no freetype2.pc"

# HarfBuzz's one-file build, with the flags of its own build (no exceptions,
# no RTTI) and POSIX threads' mutex as Debian's.
build_harfbuzz() {
  local source dir="$out/build/harfbuzz" version
  source="$(src_dir harfbuzz)"
  [ -f "$dir/.installed" ] && return
  qv_log "linux-$arch: harfbuzz from sources/$(basename "$source")"
  rm -rf "$dir" && mkdir -p "$dir" "$prefix/lib/pkgconfig" "$prefix/include/harfbuzz"
  # shellcheck disable=SC2086
  "$cxx" $cflags -std=c++11 -fPIC -fno-exceptions -fno-rtti -fno-threadsafe-statics -DHAVE_PTHREAD=1 \
    -c "$source/src/harfbuzz.cc" -o "$dir/harfbuzz.o"
  "$ar" rcs "$prefix/lib/libharfbuzz.a" "$dir/harfbuzz.o"
  cp "$source"/src/hb.h "$source"/src/hb-*.h "$prefix/include/harfbuzz/"
  version="$(basename "$source" | sed 's/^harfbuzz-//; s/+.*//')"
  cat > "$prefix/lib/pkgconfig/harfbuzz.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: harfbuzz
Description: HarfBuzz text shaping library (static, position-independent; OpenType shaping only)
Version: $version
Libs: -L\${libdir} -lharfbuzz
Libs.private: -lm
Cflags: -I\${includedir}/harfbuzz
EOF
  touch "$dir/.installed"
}
build_harfbuzz

# FriBidi for the lines that mix directions.
if [ ! -f "$out/build/fribidi/.installed" ]; then
  qv_log "linux-$arch: fribidi from sources/$(basename "$(src_dir fribidi)")"
  # shellcheck disable=SC2086
  qv_build_fribidi "$(src_dir fribidi)" "$out/build/fribidi" "$prefix" "$cc" "$ar" "static, position-independent" $cflags -fPIC
  touch "$out/build/fribidi/.installed"
fi

# nlohmann's JSON reader: a header, and its CMake package.
build json "$(src_dir nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON -DJSON_MultipleHeaders=ON

# Local symbols out of the archives built here: nasm names each of
# libjpeg-turbo's SIMD objects by its absolute source path, which would
# otherwise reach the modules' build ids.
for archive in "$prefix"/lib/*.a; do
  [ -L "$archive" ] || "$strip" --strip-unneeded --enable-deterministic-archives "$archive"
done

supports() { grep -Eo '^#define [A-Z0-9_]+_SUPPORT\b' "$1" | sort; }
system_tiffconf="/usr/include/$triplet/tiffconf.h"
if ! diff <(supports "$system_tiffconf") <(supports "$prefix/include/tiffconf.h") >&2; then
  qv_die "libtiff's codecs differ from Debian's ($system_tiffconf)"
fi
for codec in LZMA_SUPPORT ZSTD_SUPPORT WEBP_SUPPORT; do
  grep -q "^#define $codec 1" "$out/build/tiff/libtiff/tif_config.h" || qv_die "libtiff was built without $codec"
done

echo "$out" >&3

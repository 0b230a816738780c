#!/usr/bin/env bash
# scripts/web/deps.sh
#
# The picture libraries of the wasm engine, as static wasm archives built
# with Debian's emscripten from Debian's source packages: the versions and
# patches of the libraries the native module links on Linux. Nothing is
# downloaded but those source packages (emscripten's ports are never used).
#   zlib, libjpeg-turbo (its own SIMD code left out; see build_jpeg),
#   libwebp + libwebpdemux (no threads),
#   libtiff        CMake under emcmake;
#   giflib         its own Makefile's libgif.a under emmake;
#   libspng, libexif
#                  their C files compiled directly: libspng as Debian builds
#                  it (one file, no SIMD filters); libexif's tarball has no
#                  configure script, only its autotools sources, and its
#                  config.h needs three lines.
# libtiff keeps the codecs that need nothing else (none, CCITT, PackBits,
# LZW, ThunderScan, NeXT, LogLuv) and deflate, Pixar log, JPEG, old JPEG and
# WebP; it goes without libdeflate (zlib does the same work), LZMA, ZSTD,
# JBIG and LERC, each another library to port for pictures seldom seen.
# The design's text and JSON:
#   freetype       CMake under emcmake, without bzip2, PNG, Brotli or
#                  HarfBuzz (its zlib the one above);
#   harfbuzz       its one-file build, single-threaded, shaping with its own
#                  OpenType code from the font's bytes;
#   fribidi        its C files compiled directly (../prebuild/common.sh);
#   nlohmann-json3 its header, installed by its CMake project.
#
# Idempotent: a library already installed is not built again. Installs into
# build-web/deps/prefix; prints what it built and that folder.
QV_LOG_NAME=web-deps
source "$(dirname "$0")/../prebuild/common.sh"
# The caller may read the folder from standard output: everything else
# goes to standard error.
exec 3>&1 1>&2

work="${QUORVEL_WEB_WORK:-$QV_ROOT/build-web}"
out="$work/deps"
prefix="$out/prefix"
sources="$work/sources"

qv_apt_install emscripten node-acorn cmake make pkg-config dpkg-dev
# emscripten's JS optimiser finds acorn through Debian's node folder.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"

qv_debian_sources "$work/apt" "$sources" zlib libspng libjpeg-turbo giflib tiff libwebp libexif freetype harfbuzz \
  fribidi nlohmann-json3
src_dir() { qv_source_dir "$sources" "$1"; }

# -O2 as Debian builds them, no fused multiply-add (as the core), and
# relative source paths in what assertions print.
cflags="-O2 -ffp-contract=off -ffile-prefix-map=$work/="
cmake_common=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$cflags" -DBUILD_SHARED_LIBS=OFF
  "-DCMAKE_INSTALL_PREFIX=$prefix" "-DCMAKE_INSTALL_LIBDIR=$prefix/lib" "-DCMAKE_PREFIX_PATH=$prefix"
  "-DCMAKE_FIND_ROOT_PATH=$prefix")
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"

built=()
mkdir -p "$out/build" "$prefix/lib/pkgconfig" "$prefix/include"

# Runs "$@" with its output in the library's log; on failure shows its end.
logged() {
  local name="$1"; shift
  "$@" >> "$out/build/$name.log" 2>&1 ||
    { tail -n 40 "$out/build/$name.log" >&2; qv_die "$name failed (log: $out/build/$name.log)"; }
}

# A fresh build folder for NAME, or false when NAME is installed already
# by the same RECIPE (a library's own build choices, so that changing them
# builds it again).
start() {
  local name="$1" dir="$out/build/$1" recipe="${3:-}"
  [ -f "$dir/.installed" ] && [ "$(cat "$dir/.installed")" = "$recipe" ] && return 1
  qv_log "$name from sources/$(basename "$2")"
  rm -rf "$dir" "$dir.log"
  mkdir -p "$dir"
}
finish() {
  printf '%s' "${2:-}" > "$out/build/$1/.installed"
  built+=("$1")
}

build_cmake() {
  local name="$1" source="$2"; shift 2
  start "$name" "$source" || return 0
  logged "$name" emcmake cmake -S "$source" -B "$out/build/$name" "${cmake_common[@]}" "$@"
  logged "$name" cmake --build "$out/build/$name" --parallel "$QV_JOBS"
  logged "$name" cmake --install "$out/build/$name"
  finish "$name"
}

# zlib's CMake project makes a shared and a static library of one name, so
# its configure script builds it, in a copy of its source.
build_zlib() {
  local source dir="$out/build/zlib"
  source="$(src_dir zlib)"
  start zlib "$source" || return 0
  cp -a "$source/." "$dir/"
  (cd "$dir" && CFLAGS="$cflags" logged zlib emconfigure ./configure --static --prefix="$prefix")
  logged zlib emmake make -C "$dir" -j "$QV_JOBS" libz.a
  logged zlib emmake make -C "$dir" install
  finish zlib
}

build_spng() {
  local source dir="$out/build/spng"
  source="$(src_dir libspng)"
  start spng "$source" || return 0
  # shellcheck disable=SC2086
  logged spng emcc $cflags -DSPNG_DISABLE_OPT=1 -DSPNG_STATIC -I"$prefix/include" \
    -c "$source/spng/spng.c" -o "$dir/spng.o"
  logged spng emar rcs "$prefix/lib/libspng.a" "$dir/spng.o"
  cp "$source/spng/spng.h" "$prefix/include/"
  cat > "$prefix/lib/pkgconfig/spng.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: spng
Description: PNG decoding and encoding library (static, wasm)
Version: $(basename "$source" | sed 's/^libspng-//')
Requires.private: zlib
Libs: -L\${libdir} -lspng
Cflags: -I\${includedir} -DSPNG_STATIC
EOF
  finish spng
}

build_gif() {
  local source dir="$out/build/gif"
  source="$(src_dir giflib)"
  start gif "$source" || return 0
  cp -a "$source/." "$dir/"
  logged gif emmake make -C "$dir" -j "$QV_JOBS" OFLAGS="$cflags" libgif.a
  cp "$dir/libgif.a" "$prefix/lib/"
  cp "$dir/gif_lib.h" "$prefix/include/"
  finish gif
}

build_exif() {
  local source dir="$out/build/exif" file objects=()
  source="$(src_dir libexif)"
  start exif "$source" || return 0
  # What configure would write here: no translations, localtime_r, and
  # the C99 integer types.
  printf '#define GETTEXT_PACKAGE "libexif-12"\n#define LOCALEDIR ""\n#define HAVE_LOCALTIME_R 1\n' > "$dir/config.h"
  mkdir -p "$dir/libexif" "$prefix/include/libexif"
  printf '#include <stdint.h>\n' > "$dir/libexif/_stdint.h"
  while IFS= read -r file; do
    local object="$dir/$(basename "$file" .c).o"
    # shellcheck disable=SC2086
    logged exif emcc $cflags -I"$dir" -I"$source" -I"$source/libexif" -c "$file" -o "$object"
    objects+=("$object")
  done < <(find "$source/libexif" -name '*.c' | sort)
  logged exif emar rcs "$prefix/lib/libexif.a" "${objects[@]}"
  cp "$source"/libexif/*.h "$dir/libexif/_stdint.h" "$prefix/include/libexif/"
  cat > "$prefix/lib/pkgconfig/libexif.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: libexif
Description: Library for easy access to EXIF data (static, wasm)
Version: $(basename "$source" | sed 's/^libexif-//')
Libs: -L\${libdir} -lexif
Libs.private: -lm
Cflags: -I\${includedir}
EOF
  finish exif
}

build_zlib
build_spng
# libjpeg-turbo decodes every picture of a design, so it is built for speed
# in a copy of its source: its SIMD code is x86 and Arm assembly, so wasm's
# vector instructions come from the compiler at -O3 instead, memset and
# memcpy are single instructions, and its Huffman decoder takes a 64-bit
# bit buffer, as on 64-bit x86 with 32-bit pointers, since wasm's 64-bit
# integers are native (its 32-bit default refills three times as often).
# The decoded pixels are the same bytes. The word-size check reads the size
# out of a compiled test program, whose optimised wasm no longer shows it,
# so it is given.
build_jpeg() {
  local source dir="$out/build/jpeg" flags="-O3 -msimd128 -mbulk-memory -ffp-contract=off -ffile-prefix-map=$work/="
  local recipe="$flags; 64-bit bit buffer"
  source="$(src_dir libjpeg-turbo)"
  start jpeg "$source" "$recipe" || return 0
  cp -a "$source/." "$dir/src/"
  sed -i 's/^#elif defined(__x86_64__) && defined(__ILP32__)$/#elif (defined(__x86_64__) \&\& defined(__ILP32__)) || defined(__wasm__)/' \
    "$dir/src/jdhuff.h"
  grep -q '|| defined(__wasm__)$' "$dir/src/jdhuff.h" || qv_die "jpeg: jdhuff.h no longer has the bit buffer's 64-bit case"
  logged jpeg emcmake cmake -S "$dir/src" -B "$dir/build" "${cmake_common[@]}" "-DCMAKE_C_FLAGS=$flags" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF -DWITH_SIMD=OFF -DWITH_JPEG8=OFF -DSIZE_T=4
  logged jpeg cmake --build "$dir/build" --parallel "$QV_JOBS"
  logged jpeg cmake --install "$dir/build"
  finish jpeg "$recipe"
}

build_jpeg
build_gif
build_cmake webp "$(src_dir libwebp)" -DWEBP_ENABLE_SIMD=OFF -DWEBP_USE_THREAD=OFF -DWEBP_BUILD_ANIM_UTILS=OFF \
  -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
  -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF \
  -DWEBP_BUILD_EXTRAS=OFF -DWEBP_BUILD_WEBP_JS=OFF
# The same for size_t.
build_cmake tiff "$(src_dir tiff)" -DSIZEOF_SIZE_T=4 -DHAVE_SIZEOF_SIZE_T=TRUE -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF \
  -Dcxx=OFF -Dld-version-script=OFF -Djpeg=ON -Dold-jpeg=ON -Djpeg12=OFF -Dzlib=ON -Dlibdeflate=OFF \
  -Dpixarlog=ON -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF -Dwebp=ON -Dsphinx=OFF
build_exif

build_harfbuzz() {
  local source dir="$out/build/harfbuzz"
  source="$(src_dir harfbuzz)"
  start harfbuzz "$source" || return 0
  # The flags of its own build (no exceptions, no RTTI); no threads here.
  # shellcheck disable=SC2086
  logged harfbuzz em++ $cflags -std=c++11 -fno-exceptions -fno-rtti -fno-threadsafe-statics -DHB_NO_MT \
    -c "$source/src/harfbuzz.cc" -o "$dir/harfbuzz.o"
  logged harfbuzz emar rcs "$prefix/lib/libharfbuzz.a" "$dir/harfbuzz.o"
  mkdir -p "$prefix/include/harfbuzz"
  cp "$source"/src/hb.h "$source"/src/hb-*.h "$prefix/include/harfbuzz/"
  cat > "$prefix/lib/pkgconfig/harfbuzz.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: harfbuzz
Description: HarfBuzz text shaping library (static, wasm; OpenType shaping only)
Version: $(basename "$source" | sed 's/^harfbuzz-//; s/+.*//')
Libs: -L\${libdir} -lharfbuzz
Cflags: -I\${includedir}/harfbuzz
EOF
  finish harfbuzz
}

# FreeType's smooth rasteriser flattens curves by forward differences (DDA)
# on x86-64 and arm64 and by halving elsewhere, which gives other coverage:
# the copy built here takes the DDA on wasm too, so that text is drawn as the
# native modules draw it, to the byte. The DDA's plain 64-bit path (arm64's)
# is the one taken.
freetype_source() {
  local source dir="$out/freetype-source" grays
  source="$(src_dir freetype)"
  if [ ! -f "$dir/.patched" ]; then
    rm -rf "$dir" && mkdir -p "$dir" && cp -a "$source/." "$dir/"
    grays="$dir/src/smooth/ftgrays.c"
    grep -q '^#if FT_SSE2                || \\$' "$grays" || qv_die "ftgrays.c has no BEZIER_USE_DDA test to extend"
    sed -i 's/^#if FT_SSE2                || \\$/#if FT_SSE2 || defined( __wasm__ ) || \\/' "$grays"
    grep -q '__wasm__' "$grays" || qv_die "ftgrays.c was not patched"
    touch "$dir/.patched"
  fi
  echo "$dir"
}
build_cmake freetype "$(freetype_source)" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
[ -f "$prefix/lib/pkgconfig/freetype2.pc" ] || qv_die "FreeType installed no freetype2.pc"
build_harfbuzz
build_fribidi() {
  local source
  source="$(src_dir fribidi)"
  start fribidi "$source" || return 0
  # shellcheck disable=SC2086
  qv_build_fribidi "$source" "$out/build/fribidi" "$prefix" emcc emar "static, wasm" $cflags -Wno-enum-conversion
  finish fribidi
}
build_fribidi
build_cmake json "$(src_dir nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON -DJSON_MultipleHeaders=ON

# A dependency that was not found must not drop a codec unnoticed.
for codec in ZIP_SUPPORT JPEG_SUPPORT OJPEG_SUPPORT PIXARLOG_SUPPORT; do
  grep -q "^#define $codec 1" "$prefix/include/tiffconf.h" || qv_die "libtiff was built without $codec"
done
grep -q "^#define WEBP_SUPPORT 1" "$out/build/tiff/libtiff/tif_config.h" || qv_die "libtiff was built without WEBP_SUPPORT"

if [ ${#built[@]} -eq 0 ]; then qv_log "all installed already"; else qv_log "built: ${built[*]}"; fi
echo "$prefix" >&3

#!/usr/bin/env bash
# scripts/prebuild/deps-windows.sh
#
# The design's text libraries of the Windows module, as static mingw-w64
# archives built from Debian's source packages (the Linux modules' versions
# and patches; scripts/prebuild/deps.sh says how each is configured):
# FreeType (its zlib mingw's, libz-mingw-w64-dev), HarfBuzz's one-file
# build, FriBidi and nlohmann's JSON header. The pictures need nothing here: Windows
# decodes them with its imaging component.
# Idempotent. Installs into build-prebuild/win32-x64/deps/prefix; prints
# that folder.
source "$(dirname "$0")/common.sh"
exec 3>&1 1>&2

qv_apt_install cmake make dpkg-dev g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
out="$QV_WORK/win32-x64/deps"
prefix="$out/prefix"
sources="$QV_WORK/sources"
qv_debian_sources "$QV_WORK/apt" "$sources" freetype harfbuzz fribidi nlohmann-json3
src_dir() { qv_source_dir "$sources" "$1"; }

cflags="-O2 -ffp-contract=off -ffile-prefix-map=$QV_WORK/="
cmake_common=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cflags" -DBUILD_SHARED_LIBS=OFF
  "-DCMAKE_TOOLCHAIN_FILE=$QV_ROOT/cmake/mingw-w64.cmake" "-DCMAKE_INSTALL_PREFIX=$prefix"
  "-DCMAKE_INSTALL_LIBDIR=$prefix/lib" "-DCMAKE_PREFIX_PATH=$prefix" "-DCMAKE_FIND_ROOT_PATH=$prefix")
mkdir -p "$out/build" "$prefix/lib/pkgconfig" "$prefix/include/harfbuzz"

build() {
  local name="$1" source="$2"; shift 2
  local dir="$out/build/$name"
  [ -f "$dir/.installed" ] && return
  qv_log "win32-x64: $name from ${source#"$QV_WORK"/}"
  rm -rf "$dir"
  { cmake -S "$source" -B "$dir" "${cmake_common[@]}" "$@" && cmake --build "$dir" --parallel "$QV_JOBS" &&
    cmake --install "$dir"; } > "$dir.log" 2>&1 ||
    { tail -n 40 "$dir.log"; qv_die "building $name failed (log: $dir.log)"; }
  touch "$dir/.installed"
}

build freetype "$(src_dir freetype)" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
[ -f "$prefix/lib/pkgconfig/freetype2.pc" ] || qv_die "FreeType installed no freetype2.pc"
# Its zlib is linked by the project's CMake as the core's is (the static
# archive): through pkg-config it would be mingw's import library of
# zlib1.dll, which no Windows has.
sed -i 's/^Requires:.*$/Requires:/' "$prefix/lib/pkgconfig/freetype2.pc"

# HarfBuzz takes Windows' critical sections for its mutex by itself.
if [ ! -f "$out/build/harfbuzz/.installed" ]; then
  source="$(src_dir harfbuzz)"
  qv_log "win32-x64: harfbuzz from sources/$(basename "$source")"
  rm -rf "$out/build/harfbuzz" && mkdir -p "$out/build/harfbuzz"
  # shellcheck disable=SC2086
  x86_64-w64-mingw32-g++-posix $cflags -std=c++11 -fno-exceptions -fno-rtti -fno-threadsafe-statics \
    -c "$source/src/harfbuzz.cc" -o "$out/build/harfbuzz/harfbuzz.o"
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libharfbuzz.a" "$out/build/harfbuzz/harfbuzz.o"
  cp "$source"/src/hb.h "$source"/src/hb-*.h "$prefix/include/harfbuzz/"
  cat > "$prefix/lib/pkgconfig/harfbuzz.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: harfbuzz
Description: HarfBuzz text shaping library (static, mingw-w64; OpenType shaping only)
Version: $(basename "$source" | sed 's/^harfbuzz-//; s/+.*//')
Libs: -L\${libdir} -lharfbuzz
Cflags: -I\${includedir}/harfbuzz
EOF
  touch "$out/build/harfbuzz/.installed"
fi

if [ ! -f "$out/build/fribidi/.installed" ]; then
  qv_log "win32-x64: fribidi from sources/$(basename "$(src_dir fribidi)")"
  # shellcheck disable=SC2086
  qv_build_fribidi "$(src_dir fribidi)" "$out/build/fribidi" "$prefix" x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-ar \
    "static, mingw-w64" $cflags
  touch "$out/build/fribidi/.installed"
fi

build json "$(src_dir nlohmann-json3)" -DJSON_BuildTests=OFF -DJSON_Install=ON -DJSON_MultipleHeaders=ON

echo "$prefix" >&3

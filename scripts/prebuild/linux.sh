#!/usr/bin/env bash
# scripts/prebuild/linux.sh ARCH (x64 or arm64): builds the portable modules
# into prebuilds/linux-ARCH/ and checks them (check-linux.sh). arm64 is
# cross-built with Debian's aarch64 toolchain (cmake/aarch64-linux-gnu.cmake).
source "$(dirname "$0")/common.sh"

arch="${1:?usage: linux.sh x64|arm64}"
triplet="$(qv_triplet "$arch")"
deps="$("$(dirname "$0")/deps.sh" "$arch")"
[ -d "$deps" ] || qv_die "deps.sh printed no folder: $deps"
build="$QV_WORK/linux-$arch/module"
out="$QV_PREBUILDS/linux-$arch"

headers="$(cd "$QV_ROOT" && node -p "require('node-api-headers').include_dir")" ||
  qv_die "node-api-headers is missing: run npm ci first"
configure=(-S "$QV_ROOT" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_PORTABLE=ON -DQUORVEL_WERROR=ON
  "-DCMAKE_PREFIX_PATH=$deps/prefix" "-DNODE_API_HEADERS_DIR=$headers"
  # Paths in the modules relative to the checkout, wherever it is.
  "-DCMAKE_C_FLAGS=-ffile-prefix-map=$QV_ROOT/=" "-DCMAKE_CXX_FLAGS=-ffile-prefix-map=$QV_ROOT/=")
strip=strip
if [ "$arch" != x64 ]; then
  configure+=("-DCMAKE_TOOLCHAIN_FILE=$QV_ROOT/cmake/$triplet.cmake")
  strip="$triplet-strip"
fi

qv_log "linux-$arch: modules"
cmake "${configure[@]}" > "$build.log" 2>&1 || { tail -n 40 "$build.log"; qv_die "configuring failed (log: $build.log)"; }
cmake --build "$build" --parallel "$QV_JOBS" --target quorvel_stl quorvel_globe >> "$build.log" 2>&1 ||
  { tail -n 40 "$build.log"; qv_die "building failed (log: $build.log)"; }

# The archives the link took, for the record.
grep -hE '^(QUORVEL_STATIC_|ZLIB_LIBRARY_RELEASE|JPEG_LIBRARY_RELEASE|GIF_LIBRARY|TIFF_LIBRARY_RELEASE|pkgcfg_lib_)[^:]*:FILEPATH=' \
  "$build/CMakeCache.txt" | sed 's/:FILEPATH=/ = /; s/^/  /' >&2

mkdir -p "$out"
for module in quorvel_stl quorvel_globe; do
  # Symbols are of no use to a user and the archives make them large.
  "$strip" --strip-unneeded -o "$out/$module.node" "$build/$module.node"
done
"$(dirname "$0")/check-linux.sh" "$arch"

#!/usr/bin/env bash
# scripts/web/build.sh
#
# The wasm engine, build-web/quorvel_engine.{js,wasm}: the picture libraries
# (scripts/web/deps.sh), then the project's CMake under emcmake, which
# builds the one core and the entries of src/web. Extra arguments go to the
# configure step.
QV_LOG_NAME=web-build
source "$(dirname "$0")/../prebuild/common.sh"

work="${QUORVEL_WEB_WORK:-$QV_ROOT/build-web}"
prefix="$(bash "$QV_ROOT/scripts/web/deps.sh")"
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
# Only the wasm libraries: none of the machine's own.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""

emcmake cmake -S "$QV_ROOT" -B "$work/engine" -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_PREFIX_PATH=$prefix" "-DCMAKE_FIND_ROOT_PATH=$prefix" "$@" >&2
cmake --build "$work/engine" --parallel "$QV_JOBS" >&2
cp "$work/engine/quorvel_engine.js" "$work/engine/quorvel_engine.wasm" "$work/"
qv_log "built $work/quorvel_engine.js and quorvel_engine.wasm"

#!/usr/bin/env bash
# scripts/web/build.sh
#
# The wasm engines, build-web/quorvel_engine.{js,wasm} and, with the design
# (text and layers), build-web/quorvel_text_engine.{js,wasm}: the libraries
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
for engine in quorvel_engine quorvel_text_engine; do
  [ -f "$work/engine/$engine.wasm" ] || qv_die "CMake built no $engine (log above)"
  cp "$work/engine/$engine.js" "$work/engine/$engine.wasm" "$work/"
  qv_log "built $work/$engine.js and $engine.wasm"
done

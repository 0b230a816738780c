#!/usr/bin/env bash
# scripts/prebuild/all.sh: every prebuilt module the npm package carries,
# prebuilds/{linux-x64,linux-arm64,win32-x64}/{quorvel_stl,quorvel_globe}.node,
# each checked for what it needs of the machine. package.json's prepack runs
# this, so `npm pack` on Debian 12 gives a package that installs without a
# compiler on those three targets (elsewhere it builds from source).
source "$(dirname "$0")/common.sh"

start=$(date +%s)
rm -rf "$QV_PREBUILDS"
"$(dirname "$0")/linux.sh" x64
"$(dirname "$0")/linux.sh" arm64
"$(dirname "$0")/windows.sh"
qv_log "all prebuilds in $(($(date +%s) - start)) s:"
(cd "$QV_ROOT" && find prebuilds -type f -name '*.node' -printf '  %p %s bytes\n' | sort) >&2

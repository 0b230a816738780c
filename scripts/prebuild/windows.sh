#!/usr/bin/env bash
# scripts/prebuild/windows.sh: the Windows x86-64 modules, cross-built with
# mingw-w64 (npm run build:windows), copied into prebuilds/win32-x64/ and
# checked to import nothing but system DLLs and node.exe (delay-loaded, bound
# to the hosting executable by the hook in src/binding/delay_load_hook.cpp).
source "$(dirname "$0")/common.sh"

qv_apt_install cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
out="$QV_PREBUILDS/win32-x64"
build="${QUORVEL_WINDOWS_BUILD_DIR:-$QV_ROOT/build-windows}"

# FreeType, HarfBuzz and nlohmann's header for the design (deps-windows.sh).
deps="$("$(dirname "$0")/deps-windows.sh")"
[ -d "$deps" ] || qv_die "deps-windows.sh printed no folder: $deps"

qv_log "win32-x64: modules"
(cd "$QV_ROOT" && QUORVEL_WINDOWS_BUILD_DIR="$build" QUORVEL_BUILD_TARGETS="quorvel_stl quorvel_globe" \
  node scripts/windows/build.js "-DCMAKE_PREFIX_PATH=$deps" "-DCMAKE_FIND_ROOT_PATH=$deps") > "$QV_WORK/win32-x64.log" 2>&1 ||
  { tail -n 40 "$QV_WORK/win32-x64.log"; qv_die "building failed (log: $QV_WORK/win32-x64.log)"; }

mkdir -p "$out"
failures=0
for module in quorvel_stl quorvel_globe; do
  x86_64-w64-mingw32-strip --strip-unneeded -o "$out/$module.node" "$build/$module.node"
  file="$out/$module.node"
  echo "== $file ($(stat -c %s "$file") bytes)"
  dump="$(x86_64-w64-mingw32-objdump -p "$file")"
  imports="$(echo "$dump" | sed -n 's/^\s*DLL Name: //p' | sort -u)"
  echo "imports: $(echo "$imports" | tr '\n' ' ')"
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | ole32.dll) ;;
      *) echo "prebuild: $file imports $dll" >&2; failures=$((failures + 1)) ;;
    esac
  done
  # GNU ld leaves the delay-import directory entry empty (the helper finds
  # its descriptor itself), so objdump lists no delay imports: the Node-API
  # names must then be absent from the import tables above and present, with
  # node.exe, in the delay-load name table.
  if echo "$dump" | grep -qE '^\s+[0-9a-f]+\s+[0-9]+\s+napi_'; then
    echo "prebuild: $file imports Node-API functions directly" >&2; failures=$((failures + 1))
  fi
  names="$(strings -a "$file")"
  delayed="$(echo "$names" | grep -cE '^napi_[a-z_0-9]+$' || true)"
  echo "delay-loaded from node.exe: $delayed Node-API functions"
  if ! grep -qx node.exe <<< "$names" || [ "$delayed" -eq 0 ]; then
    echo "prebuild: $file has no delay-load table for node.exe" >&2; failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || qv_die "win32-x64: $failures check(s) failed"
echo "win32-x64: both modules pass"

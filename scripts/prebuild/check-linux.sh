#!/usr/bin/env bash
# scripts/prebuild/check-linux.sh ARCH: checks prebuilds/linux-ARCH/*.node
# for what a prebuilt module may ask of the machine it is loaded on:
#  - shared libraries: the C library's own (libc, libm, ld-linux) only;
#  - symbol versions: no libstdc++ or libgcc_s ones (both are linked in), and
#    glibc's no newer than QUORVEL_GLIBC_MAX (2.35: Ubuntu 22.04);
#  - no undefined symbol but glibc's and Node-API's, so that no archive was
#    left off the link (a shared object links with undefined symbols);
#  - no text relocations, and only the Node-API entry points exported.
# Prints each module's needed libraries, symbol versions and ldd (for arm64
# through qemu-aarch64 and the arm64 loader).
source "$(dirname "$0")/common.sh"

arch="${1:?usage: check-linux.sh x64|arm64}"
triplet="$(qv_triplet "$arch")"
dir="$QV_PREBUILDS/linux-$arch"
glibc_max="${QUORVEL_GLIBC_MAX:-2.35}"
objdump="$triplet-objdump"
command -v "$objdump" >/dev/null || objdump=objdump

allowed_needed='^(libc\.so\.6|libm\.so\.6|ld-linux-x86-64\.so\.2|ld-linux-aarch64\.so\.1)$'
failures=0
fail() { printf 'prebuild: %s: %s\n' "$module" "$*" >&2; failures=$((failures + 1)); }

for module in "$dir"/quorvel_stl.node "$dir"/quorvel_globe.node; do
  [ -f "$module" ] || { fail "missing"; continue; }
  echo "== $module ($(stat -c %s "$module") bytes)"
  readelf -h "$module" | grep -E 'Machine:'

  dynamic="$(readelf -d "$module")"
  needed="$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<< "$dynamic")"
  echo "NEEDED: $(echo "$needed" | tr '\n' ' ')"
  for lib in $needed; do
    [[ "$lib" =~ $allowed_needed ]] || fail "needs $lib"
  done
  if grep -qE '\((RPATH|RUNPATH)\)' <<< "$dynamic"; then fail "has a run path"; fi
  if grep -q TEXTREL <<< "$dynamic"; then fail "has text relocations"; fi

  symbols="$("$objdump" -T "$module")"
  versions="$(echo "$symbols" | grep -oE '\(?(GLIBC|GLIBCXX|CXXABI|GCC)_[0-9.]+\)?' | tr -d '()' | sort -u -V)"
  echo "versions: $(echo "$versions" | tr '\n' ' ')"
  foreign="$(echo "$versions" | grep -vE '^GLIBC_' || true)"
  [ -z "$foreign" ] || fail "symbol versions from outside glibc: $(echo "$foreign" | tr '\n' ' ')"
  newest="$(echo "$versions" | grep -E '^GLIBC_[0-9]' | sed 's/^GLIBC_//' | sort -V | tail -n 1)"
  echo "newest glibc version: $newest (allowed: $glibc_max)"
  if [ "$(printf '%s\n%s\n' "$newest" "$glibc_max" | sort -V | tail -n 1)" != "$glibc_max" ]; then
    fail "needs glibc $newest, newer than $glibc_max; symbols: $(echo "$symbols" | grep "GLIBC_$newest" | awk '{print $NF}' | tr '\n' ' ')"
  fi

  # Undefined and not weak, without a glibc version: must be Node-API's.
  unresolved="$(echo "$symbols" | awk '$2 != "w" && /\*UND\*/ && $0 !~ /\(?GLIBC_[0-9.]+\)?/ { print $NF }' |
    grep -vE '^(napi_|node_api_)' || true)"
  [ -z "$unresolved" ] || fail "undefined symbols no library here provides: $(echo "$unresolved" | head -n 20 | tr '\n' ' ')"
  exported="$(echo "$symbols" | awk '$2 == "g" && !/\*UND\*/ { print $NF }' | sort | tr '\n' ' ')"
  echo "exported: $exported"
  [ "$exported" = "napi_register_module_v1 node_api_module_get_api_version_v1 " ] || fail "exports more than Node-API's entry points"

  echo "ldd:"
  if [ "$arch" = x64 ]; then
    ldd "$module" | sed 's/ *(0x[0-9a-f]*)//; /^\s*$/d; s/^/  /'
  elif command -v qemu-aarch64 >/dev/null; then
    # The loader of Debian's libc6:arm64, the C library's own: the cross
    # toolchain's copy in /usr/aarch64-linux-gnu is another build of glibc.
    qemu-aarch64 -L / /lib/ld-linux-aarch64.so.1 --list "$module" |
      sed 's/ *(0x[0-9a-f]*)//; /^\s*$/d; s/^/  /'
  else
    echo "  (qemu-aarch64 not installed)"
  fi
done

[ "$failures" -eq 0 ] || qv_die "linux-$arch: $failures check(s) failed"
echo "linux-$arch: both modules pass"

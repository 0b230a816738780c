#!/usr/bin/env bash
# Runs the libFuzzer targets, each for a fixed time, and reports their
# executions and findings. Builds them first in build-fuzz with clang.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 300); TARGET names such as fuzz_picture_bmp
# (default: all). Each target starts from its seeds in fuzz/seeds and keeps
# what it learns in build-fuzz/corpus. A crash, leak, hang or sanitizer
# report is written to build-fuzz/findings/TARGET/ and makes the script
# fail; once it is fixed, add the file to fuzz/regressions/TARGET/, which the
# C++ and script-level tests replay. (Past findings are not fed back as
# seeds: some declare pictures of gigabytes, whose every mutation would cost
# the sanitizers a large allocation.)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-300}
shift || true
build=${QUORVEL_FUZZ_BUILD_DIR:-$root/build-fuzz}
all=(fuzz_base64 fuzz_picture_png fuzz_picture_jpeg fuzz_picture_gif fuzz_picture_tiff
     fuzz_picture_webp fuzz_picture_bmp fuzz_orientation fuzz_summary fuzz_globe
     fuzz_design fuzz_font fuzz_design_package)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZERS=ON \
    -DNODE_API_HEADERS_DIR="$(node -p "require('node-api-headers').include_dir")" >/dev/null
fi
cmake --build "$build" --target quorvel_fuzzers --parallel "$(nproc)" >/dev/null

status=0
summary=()
for target in "${targets[@]}"; do
  seeds=${target#fuzz_}
  corpus=$build/corpus/$target
  findings=$build/findings/$target
  mkdir -p "$corpus" "$findings"
  dirs=("$corpus" "$root/fuzz/seeds/$seeds")
  # The copy buffer may be declared up to 4 GB (calloc'd, so untouched pages
  # cost nothing); what counts is the memory really used.
  limits=(-rss_limit_mb=3072 -malloc_limit_mb=4200 -timeout=30)
  case $target in
    fuzz_globe) limits+=(-max_len=8192) ;;
    fuzz_base64) limits+=(-max_len=4096) ;;
    # Room for a small font's tables, or a package carrying one.
    fuzz_font|fuzz_design_package) limits+=(-max_len=65536) ;;
    *) limits+=(-max_len=16384) ;;
  esac
  log=$build/findings/$target.log
  if "$build/fuzz/$target" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "${dirs[@]}" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log)"
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  units=$(ls "$corpus" | wc -l)
  summary+=("$(printf '%-20s %10s executions %6s corpus files  %s' "$target" "${runs:-?}" "$units" "$result")")
done
printf '%s\n' "${summary[@]}"
exit $status

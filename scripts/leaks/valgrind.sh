#!/usr/bin/env bash
# valgrind memcheck over scripts/leaks/calls.js: every path of generateSTL,
# ROUNDS times (default 2). Prints the leak summary and the bytes definitely
# lost in blocks allocated by the module or the picture libraries it calls;
# fails unless that is 0. Node's own start-up blocks are reported apart.
#   scripts/leaks/valgrind.sh [ROUNDS]
# The module is build-leaks/quorvel_stl.node (RelWithDebInfo, built here),
# or the file QUORVEL_STL_NATIVE names.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
rounds=${1:-2}
if [ -z "${QUORVEL_STL_NATIVE:-}" ]; then
  build=$root/build-leaks
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNODE_API_HEADERS_DIR="$(node -p "require('node-api-headers').include_dir")" >/dev/null
  cmake --build "$build" --target quorvel_stl --parallel "$(nproc)" >/dev/null
  export QUORVEL_STL_NATIVE=$build/quorvel_stl.node
fi
log=$(mktemp /tmp/quorvel-valgrind.XXXXXX)
valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite --num-callers=40 \
  --log-file="$log" node scripts/leaks/calls.js "$rounds"
echo "valgrind log: $log"
sed -n '/LEAK SUMMARY/,/suppressed/p' "$log" | sed 's/^==[0-9]*== //'
# A loss record runs from its "definitely lost" line to the next blank one.
awk '
  /definitely lost in loss record/ { inrec = 1; bytes = $2; gsub(",", "", bytes); ours = 0; next }
  inrec && /(quorvel_stl\.node|libspng|libjpeg|libgif|libtiff|libwebp)/ { ours = 1 }
  inrec && /^==[0-9]+== *$/ { if (ours) { total += bytes; records++ } inrec = 0 }
  END {
    printf "definitely lost from the module and its picture libraries: %d bytes in %d records\n", total, records
    exit total > 0 ? 1 : 0
  }' "$log"

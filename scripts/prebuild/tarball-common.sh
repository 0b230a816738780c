# shellcheck shell=bash
# Shared by the scripts that install the packed tarball on another platform
# (wine-tarball.sh, arm64-tarball.sh); sourced after common.sh.

# Milliseconds since START (a `date +%s%N` reading).
qv_ms_since() { echo $((($(date +%s%N) - $1) / 1000000)); }

# The package's tarball: GIVEN when there is one, else `npm pack` of the
# checkout into $QV_WORK/NAME/pack (prepack makes every prebuild first).
# Prints the tarball's path; says its size and how long the pack took.
qv_tarball() {
  local given="${2:-}" dir="$QV_WORK/$1/pack" start
  if [ -n "$given" ]; then
    [ -f "$given" ] || qv_die "no tarball at $given"
    given="$(cd "$(dirname "$given")" && pwd)/$(basename "$given")"
    qv_log "tarball: $given, $(stat -c %s "$given") bytes (given)"
    echo "$given"
    return
  fi
  rm -rf "$dir" && mkdir -p "$dir"
  qv_log "npm pack (prepack builds every prebuild)"
  start=$(date +%s%N)
  (cd "$QV_ROOT" && npm pack --pack-destination "$dir") > "$dir/pack.log" 2>&1 ||
    { tail -n 60 "$dir/pack.log" >&2; qv_die "npm pack failed (log: $dir/pack.log)"; }
  local tarball
  tarball="$(ls "$dir"/quorvel-stl-*.tgz)"
  qv_log "tarball: $tarball, $(stat -c %s "$tarball") bytes, packed in $(qv_ms_since "$start") ms"
  echo "$tarball"
}

# The source build's outputs for PICTURE, with the modules in build/ (built
# first when they are not there): DIR/globe.stl, DIR/look.png and
# DIR/look-band.png, from the command line as a user runs it.
qv_source_build_outputs() {
  local picture="$1" dir="$2" loaded
  if [ ! -f "$QV_ROOT/build/quorvel_stl.node" ] || [ ! -f "$QV_ROOT/build/quorvel_globe.node" ]; then
    (cd "$QV_ROOT" && node scripts/build.js) >&2
  fi
  mkdir -p "$dir"
  loaded="$(cd "$QV_ROOT" && env -u QUORVEL_STL_NATIVE -u QUORVEL_GLOBE_NATIVE \
    node -p 'require("./lib/native").pathOf("globe")')"
  [ "$loaded" = "$QV_ROOT/build/quorvel_globe.node" ] || qv_die "the source build's globe module is not build/'s but $loaded"
  (cd "$QV_ROOT" && env -u QUORVEL_STL_NATIVE -u QUORVEL_GLOBE_NATIVE \
    node bin/quorvel-stl.js "$picture" -o "$dir/globe.stl" --preview "$dir/look.png") > "$dir/run.log" 2>&1 ||
    { cat "$dir/run.log" >&2; qv_die "the source build failed on $picture"; }
}

# A fresh folder outside the checkout, so that no build folder of the
# checkout's is anywhere near the installed package.
qv_fresh_dir() {
  mktemp -d "${TMPDIR:-/tmp}/quorvel-$1.XXXXXX"
}

# qv_compare stl|png LABEL OURS THEIRS: sha256 of OURS and of the source
# build's THEIRS, and how they differ when they do. Returns 1 when they differ
# (for PNG files: when their pixels do).
qv_compare() {
  local kind="$1" label="$2" ours="$3" theirs="$4"
  echo "$label: sha256 $(sha256sum "$ours" | cut -d' ' -f1) ($(stat -c %s "$ours") bytes)"
  echo "$label: source  $(sha256sum "$theirs" | cut -d' ' -f1) ($(stat -c %s "$theirs") bytes)"
  if cmp -s "$ours" "$theirs"; then
    echo "$label: the same bytes"
    return 0
  fi
  local said status=0
  said="$(node "$QV_ROOT/scripts/prebuild/compare-outputs.js" "$kind" "$ours" "$theirs")" || status=$?
  echo "$label: $said"
  # PNG files of other encoders count as the same when every pixel is.
  [ "$kind" = png ] && [ "$status" -eq 0 ] && return 0
  return 1
}

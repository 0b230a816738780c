# Shared by the prebuild scripts (sourced, not run).
# Everything they make lands in build-prebuild/ (ignored by git) and in
# prebuilds/<platform>-<arch>/ (ignored too: built for a pack, never committed).

set -euo pipefail

QV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
QV_WORK="${QUORVEL_PREBUILD_WORK:-$QV_ROOT/build-prebuild}"
QV_PREBUILDS="${QUORVEL_PREBUILDS:-$QV_ROOT/prebuilds}"
# Other people build on the same machine: eight jobs at most.
QV_JOBS="${QUORVEL_PREBUILD_JOBS:-$(($(nproc) < 8 ? $(nproc) : 8))}"

# The word the messages start with: scripts/web/deps.sh sets its own.
QV_LOG_NAME="${QV_LOG_NAME:-prebuild}"
qv_log() { printf '%s: %s\n' "$QV_LOG_NAME" "$*" >&2; }
qv_die() { printf '%s: %s\n' "$QV_LOG_NAME" "$*" >&2; exit 1; }

# Node's arch name -> Debian's multiarch triplet and architecture.
qv_triplet() {
  case "$1" in
    x64) echo x86_64-linux-gnu ;;
    arm64) echo aarch64-linux-gnu ;;
    *) qv_die "unknown arch '$1' (x64 or arm64)" ;;
  esac
}
qv_debian_arch() {
  case "$1" in
    x64) echo amd64 ;;
    arm64) echo arm64 ;;
    *) qv_die "unknown arch '$1' (x64 or arm64)" ;;
  esac
}

# Installs the Debian packages that are missing (as root; a no-op when all
# are there, so a developer without root who has them is not stopped).
qv_apt_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  [ "$(id -u)" -eq 0 ] || qv_die "missing Debian packages: ${missing[*]} (apt-get install -y ${missing[*]})"
  qv_log "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # On standard error: callers may read a result from standard output.
  apt-get -o DPkg::Lock::Timeout=600 update -qq >&2
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# The Debian mirror this machine's apt already uses for bookworm's main, so
# that no address is written into the scripts. QUORVEL_DEBIAN_MIRROR wins.
qv_debian_mirror() {
  if [ -n "${QUORVEL_DEBIAN_MIRROR:-}" ]; then echo "$QUORVEL_DEBIAN_MIRROR"; return; fi
  local uri
  uri="$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 2>/dev/null |
    awk '$2 == "bookworm" && $3 == "main" { print $1; exit }')"
  [ -n "$uri" ] || qv_die "no bookworm main source in apt's lists: run apt-get update, or set QUORVEL_DEBIAN_MIRROR"
  echo "${uri%/}"
}

# Debian's source packages PACKAGE... fetched and unpacked once into DEST
# through a private apt list under APT_DIR (the machine's own apt setup is
# left alone): qv_debian_sources APT_DIR DEST PACKAGE... Each package is
# fetched once, so a list that grows fetches only what it added.
qv_debian_sources() {
  mkdir -p "$1/lists/partial" "$2"
  local apt_dir dest mirror p missing=()
  apt_dir="$(cd "$1" && pwd)" dest="$(cd "$2" && pwd)"
  shift 2
  for p in "$@"; do
    # .complete: a folder unpacked whole by an earlier version of this.
    [ -f "$dest/.complete-$p" ] || { [ -f "$dest/.complete" ] && ls "$dest/${p}_"*.dsc > /dev/null 2>&1; } ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  mirror="$(qv_debian_mirror)"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s bookworm main\n' "$mirror" > "$apt_dir/sources.list"
  local apt=(apt-get -qq -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
  "${apt[@]}" update
  (cd "$dest" && "${apt[@]}" source --download-only "${missing[@]}")
  local dsc version
  for p in "${missing[@]}"; do
    dsc="$(ls "$dest/${p}_"*.dsc 2>/dev/null | sort | tail -n 1)"
    [ -n "$dsc" ] || qv_die "apt fetched no source package $p"
    # Unpacked afresh: an interrupted run may have left half a folder.
    version="$(sed -n 's/^Version: //p' "$dsc")" version="${version#*:}"
    rm -rf "${dest:?}/$p-${version%-*}"
    (cd "$dest" && dpkg-source --no-check -x "$dsc" >/dev/null)
    touch "$dest/.complete-$p"
  done
}

# The unpacked source folder of PACKAGE in DIR (its newest version).
qv_source_dir() {
  local d
  d="$(find "$1" -maxdepth 1 -type d -name "$2-[0-9]*" | sort | tail -n 1)"
  [ -n "$d" ] || qv_die "no unpacked source for $2 in $1"
  echo "$d"
}

# GNU FriBidi as a static archive: its C files compiled directly (the
# Unicode tables come generated in its tarball) with the lines of config.h
# its code asks for and the malloc of Debian's build, its fribidi-config.h
# written from the template, its headers and a fribidi.pc installed.
# qv_build_fribidi SOURCE BUILD_DIR PREFIX CC AR DESCRIPTION CFLAGS...
qv_build_fribidi() {
  local source="$1" dir="$2" prefix="$3" cc="$4" ar="$5" description="$6" version c objects=()
  shift 6
  version="$(basename "$source" | sed 's/^fribidi-//; s/+.*//')"
  rm -rf "$dir" && mkdir -p "$dir" "$prefix/lib/pkgconfig" "$prefix/include/fribidi"
  sed -e 's|@PACKAGE@|fribidi|; s|@PACKAGE_NAME@|GNU FriBidi|; s|@PACKAGE_BUGREPORT@|https://github.com/fribidi/fribidi/issues/new|' \
    -e "s|@FRIBIDI_VERSION@|$version|; s|@FRIBIDI_MAJOR_VERSION@|$(cut -d. -f1 <<< "$version")|" \
    -e "s|@FRIBIDI_MINOR_VERSION@|$(cut -d. -f2 <<< "$version")|; s|@FRIBIDI_MICRO_VERSION@|$(cut -d. -f3 <<< "$version")|" \
    -e 's|@FRIBIDI_INTERFACE_VERSION@|4|g; s|@SIZEOF_INT@|4|; s|@FRIBIDI_MSVC_BUILD_PLACEHOLDER@||; s|/\* @configure_input@ \*/||' \
    "$source/lib/fribidi-config.h.in" > "$dir/fribidi-config.h"
  if grep -q '@' "$dir/fribidi-config.h"; then qv_die "fribidi-config.h.in has a placeholder left: $(grep '@' "$dir/fribidi-config.h")"; fi
  printf '#define HAVE_STDLIB_H 1\n#define HAVE_STRING_H 1\n#define HAVE_STRINGIZE 1\n#define USE_SIMPLE_MALLOC 1\n' > "$dir/config.h"
  for c in "$source"/lib/*.c; do
    objects+=("$dir/$(basename "${c%.c}").o")
    "$cc" "$@" -DHAVE_CONFIG_H -I"$dir" -I"$source/lib" -c "$c" -o "${objects[-1]}" ||
      qv_die "FriBidi's $(basename "$c") did not compile"
  done
  rm -f "$prefix/lib/libfribidi.a"
  "$ar" rcs "$prefix/lib/libfribidi.a" "${objects[@]}"
  # The headers Headers.mk installs, and the one written here.
  local headers
  headers="$(sed -n 's/^[[:space:]]*\(fribidi[-a-z]*\.h\).*/\1/p' "$source/lib/Headers.mk")"
  [ -n "$headers" ] || qv_die "FriBidi's Headers.mk lists no headers"
  for c in $headers; do cp "$source/lib/$c" "$prefix/include/fribidi/"; done
  cp "$dir/fribidi-config.h" "$prefix/include/fribidi/"
  cat > "$prefix/lib/pkgconfig/fribidi.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: GNU FriBidi
Description: Unicode Bidirectional Algorithm Library ($description)
Version: $version
Libs: -L\${libdir} -lfribidi
Cflags: -I\${includedir}/fribidi
EOF
}

# A node binary from the npm package node-linux-<arch> (Node.js 20), unpacked
# once into $QV_WORK/node/<arch>; prints the binary's path.
qv_node_binary() {
  local arch="$1" dir="$QV_WORK/node/$1"
  if [ ! -x "$dir/package/bin/node" ]; then
    mkdir -p "$dir"
    local tgz
    tgz="$(cd "$dir" && npm pack --silent "node-linux-$arch@20" | tail -n 1)"
    tar -xzf "$dir/$tgz" -C "$dir" package/bin/node package/LICENSE
    rm -f "$dir/$tgz"
  fi
  echo "$dir/package/bin/node"
}

# The package's dependencies, and theirs, each packed from the checkout's
# node_modules into DEST: the installs run with no
# registry. Prints "NAME FILE" for each, one a line.
qv_dependency_tarballs() {
  local dest="$1" deps dep file
  mkdir -p "$dest"
  deps=$(cd "$QV_ROOT" && node -e '
    const seen = new Set();
    const walk = (name) => {
      if (seen.has(name)) return;
      seen.add(name);
      const pkg = require(`./node_modules/${name}/package.json`);
      for (const dep of Object.keys(pkg.dependencies || {})) walk(dep);
    };
    for (const dep of Object.keys(require("./package.json").dependencies)) walk(dep);
    console.log([...seen].join("\n"));')
  for dep in $deps; do
    [ -f "$QV_ROOT/node_modules/$dep/package.json" ] || qv_die "node_modules/$dep is missing: run npm ci first"
    file="$(cd "$dest" && npm pack --silent --ignore-scripts "$QV_ROOT/node_modules/$dep" | tail -n 1)" ||
      qv_die "npm pack of node_modules/$dep failed"
    [ -f "$dest/$file" ] || qv_die "npm pack of node_modules/$dep gave no tarball"
    echo "$dep $dest/$file"
  done
}

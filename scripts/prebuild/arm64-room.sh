#!/usr/bin/env bash
# scripts/prebuild/arm64-room.sh DIR COMMAND [ARGS...]
#
# Runs COMMAND in DIR in namespaces of its own: a user namespace (mapping
# this user to root), a mount namespace and a network namespace, in which
# only the loopback device exists, and it is down. The user namespace has a
# binfmt_misc instance of its own, in which arm64 ELF programs start under
# qemu-aarch64 with -L / (QEMU_LD_PREFIX): so an arm64 node can spawn arm64
# children, itself included, as npm and the install script do. Nothing of
# this changes the machine's own binfmt_misc (Linux 6.7 and later keep one
# per user namespace).
#
# -L /: the arm64 programs take Debian's libc6:arm64 (multiarch), loader and
# C library of one build; the cross toolchain's /usr/aarch64-linux-gnu holds
# another glibc whose loader does not match that C library, and node then
# hangs in its first pthread_create.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: arm64-room.sh DIR COMMAND [ARGS...]" >&2; exit 2; }
qemu="$(command -v qemu-aarch64)" || { echo "arm64-room: qemu-aarch64 not found (apt-get install qemu-user)" >&2; exit 1; }

# aarch64 ELF executables and shared objects (e_machine 0xb7); the kernel
# reads the escapes itself. F: the interpreter is opened now, so the
# commands may run anywhere.
rule=":quorvel-aarch64:M::\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\xb7\\x00"
rule+=":\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$qemu:F"

exec unshare --user --map-root-user --mount --net --fork bash -c '
  set -euo pipefail
  rule="$1" dir="$2"
  shift 2
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || {
    echo "arm64-room: no binfmt_misc of its own in a user namespace (needs Linux 6.7 or later)" >&2
    exit 1
  }
  printf "%s" "$rule" > /proc/sys/fs/binfmt_misc/register
  cd "$dir"
  # Each qemu reads it from the environment of the program it starts: a
  # COMMAND that clears the environment must set it again.
  export QEMU_LD_PREFIX=/
  exec "$@"
' arm64-room "$rule" "$1" "${@:2}"

#!/usr/bin/env bash
# A Debian unstable (sid) root with CPython 3.14 and 3.15, their debug builds
# and a compiler, for testing on the newest interpreters where the host has
# none. It is built once, with debootstrap, from the archive apt already uses,
# and kept outside the checkout (CI works in a fresh clone each time):
# $TREL_SID_ROOT, or /var/cache/trel/sid-root. Building it needs root and
# about 3 minutes and 1.3 GB; it installs debootstrap with apt-get if the
# host has none, and says so first.
#
#   tools/sid-root.sh build            # build the root if it is not there yet
#   tools/sid-root.sh run CMD [ARG...] # run CMD in the root, in this checkout
#
# `run` mounts the checkout at the same path inside the root, with /proc and
# /dev, and the host's DNS settings and CA bundle, so pip reaches PyPI as it
# does on the host. Every mount is undone when CMD ends. The PIP_* variables
# pass through, except those naming the host's own wheel folders.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
root=${TREL_SID_ROOT:-/var/cache/trel/sid-root}
# Bumping this list rebuilds the root.
packages=python3.14-dev,python3.14-venv,python3.14-dbg,python3.15-dev,python3.15-venv,python3.15-dbg,g++,cmake,make,git,ca-certificates
stamp=$root/.trel-ready

archive() {
    # The first URI of the host's Debian sources, in either format.
    local uri
    uri=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n1 || true)
    if [ -z "$uri" ]; then
        uri=$(sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\([^[:space:]]*\).*/\2/p' /etc/apt/sources.list 2>/dev/null | grep -v security | head -n1 || true)
    fi
    echo "${uri:-http://deb.debian.org/debian}"
}

build() {
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$packages" ]; then
        return 0
    fi
    if [ "$(id -u)" != 0 ]; then
        echo "sid-root: building the root needs root (debootstrap and chroot)" >&2
        exit 1
    fi
    if ! command -v debootstrap >/dev/null; then
        echo "sid-root: installing Debian's debootstrap with apt-get" >&2
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
    fi
    echo "sid-root: building $root (about 3 minutes, 1.3 GB)" >&2
    rm -rf "$root.partial"
    mkdir -p "$(dirname "$root")"
    debootstrap --variant=minbase --include="$packages" sid "$root.partial" "$(archive)" >"$root.partial.log" 2>&1 || {
        tail -n 30 "$root.partial.log" >&2
        exit 1
    }
    echo "$packages" >"$root.partial/.trel-ready"
    rm -rf "$root"
    mv "$root.partial" "$root"
    mv "$root.partial.log" "$root/.trel-build.log"
}

mounts=()
unmount_all() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount -R -l "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" 2>/dev/null || true
    done
    mounts=()
}

run() {
    build
    trap unmount_all EXIT
    mkdir -p "$root$here" "$root/proc" "$root/dev"
    mount --bind "$here" "$root$here" && mounts+=("$root$here")
    mount -t proc proc "$root/proc" && mounts+=("$root/proc")
    mount --rbind /dev "$root/dev" && mounts+=("$root/dev")
    cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
    if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
        mkdir -p "$root/etc/ssl/certs"
        cp -L /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/certs/ca-certificates.crt"
    fi
    # The host's pip settings, less the folders of wheels that exist only on
    # the host; the root's own pip reads no config of the host's.
    local env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 CI="${CI:-}")
    local name
    for name in $(compgen -e); do
        case $name in
        PIP_FIND_LINKS | PIP_EXTRA_INDEX_URL | PIP_CONSTRAINT) ;;
        PIP_* | TREL_* | PYTEST_* | NOX_*) env+=("$name=${!name}") ;;
        esac
    done
    env+=(PIP_CONFIG_FILE=/dev/null)
    status=0
    chroot "$root" /usr/bin/env -i "${env[@]}" bash -c 'cd "$1" && shift && exec "$@"' bash "$here" "$@" || status=$?
    return $status
}

case ${1:-} in
build) build ;;
run)
    shift
    run "$@"
    ;;
*)
    echo "usage: tools/sid-root.sh build | run CMD [ARG...]" >&2
    exit 2
    ;;
esac

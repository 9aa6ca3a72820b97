# Runs commands inside the Debian roots that the portable build and its test lane use.
# shellcheck shell=bash
#
#   in_root ROOT [--bind DIR]... [--x11] [--user UID] -- COMMAND...
#
# The command starts with a clean environment (PATH, HOME, LANG and DISPLAY); put `env NAME=VALUE`
# in front of it for more.
#
# The command runs as root (or as the user and group UID, which need no entry in the root's
# passwd) in ROOT (made by debootstrap) with /proc, /dev and each --bind folder
# mounted at the same path as outside, so that paths mean the same on both sides; --x11 also
# makes the host's X sockets (/tmp/.X11-unix) visible. Everything happens in a mount namespace of
# its own, so no mount can outlive the command or be seen by the rest of the machine; the mounts
# are still undone one by one on the way out, failure or not.

in_root() {
    local root="$1"
    shift
    local binds=() user=0
    while [ "$#" -gt 0 ]; do
        case "$1" in
        --bind) binds+=("$2"); shift 2 ;;
        --x11) binds+=(/tmp/.X11-unix); shift ;;
        --user) user="$2"; shift 2 ;;
        --) shift; break ;;
        *) echo "in_root: unknown option $1" >&2; return 2 ;;
        esac
    done
    [ -d "$root/etc" ] || { echo "in_root: $root is no root" >&2; return 2; }
    local b
    for b in "${binds[@]}"; do
        mkdir -p "$root$b"
    done
    # The namespace's script: mounts, a trap that takes them down in reverse, then the command.
    # A working folder that exists inside the root is kept, so relative paths keep working.
    unshare --mount --propagation private -- bash -euo pipefail -c '
        root="$1"; user="$2"; shift 2
        n="$1"; shift
        binds=("${@:1:$n}"); shift "$n"
        mounted=()
        undo() {
            local i
            for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
                umount -l "${mounted[$i]}" 2>/dev/null || true
            done
        }
        trap undo EXIT
        # A mount that fails ends the script (set -e does not see a failure on the left of &&):
        # the command never runs in a root that lacks what it was promised.
        mount_at() { mount "$@" || { echo "in_root: mount $* failed" >&2; exit 1; }; mounted+=("${!#}"); }
        mount_at -t proc proc "$root/proc"
        mount_at --rbind /dev "$root/dev"
        for b in "${binds[@]}"; do
            mount_at --bind "$b" "$root$b"
        done
        dir="$PWD"
        [ -d "$root$dir" ] || dir=/
        home=/root
        [ "$user" = 0 ] || home=/tmp
        chroot --userspec="$user:$user" "$root" /usr/bin/env -i HOME="$home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
            LANG=C.UTF-8 DISPLAY="${DISPLAY:-}" TERM=dumb \
            /bin/sh -c "cd \"\$0\" && exec \"\$@\"" "$dir" "$@"
    ' in_root "$root" "$user" "${#binds[@]}" "${binds[@]}" "$@"
}

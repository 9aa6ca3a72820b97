# What the scripts need root for (packages, debootstrap, chroot), and how they get it.
# shellcheck shell=bash
#
# A developer who is not root gets it through sudo, which may ask for a password on the terminal.
# It never asks in the background: with QM_SUDO_NO_PROMPT=1 (the builds beside the tests,
# scripts/build_beside.sh) it must already have an answer (`sudo -v` asks once, in the
# foreground), or it fails at once and says what to run. A background job that asked would be
# stopped by the terminal and never end. Without a terminal at all, sudo fails at once by itself.
#
# What a script run as root through sudo makes in the work tree and the dependency cache goes
# back to the user who ran it when the script ends (give_back): nothing there is left to root, so
# the user can remove the cache, or a clone, without it.

# True when sudo can be used without asking, or asked on the terminal and got its answer.
sudo_ready() {
    [ "$(id -u)" = 0 ] && return 0
    if ! command -v sudo >/dev/null 2>&1; then
        echo "$(basename "$0"): needs root, and sudo is not installed: run it as root" >&2
        return 1
    fi
    if [ "${QM_SUDO_NO_PROMPT:-0}" = 1 ]; then
        sudo -n true 2>/dev/null && return 0
        echo "$(basename "$0"): needs root, and sudo would ask for a password where nobody can" \
            "answer: run \`sudo -v\` first (it asks once, in the foreground), or run as root" >&2
        return 1
    fi
    sudo -v
}

# Runs a command as root: itself when root already, else through sudo (never asking where nobody
# can answer).
as_root() {
    if [ "$(id -u)" = 0 ]; then
        "$@"
        return
    fi
    sudo_ready || return 1
    sudo -n "$@"
}

# At the top of a script that must run as root: starts it again through sudo, keeping the named
# environment variables (a comma-separated list), when it is not root already.
#   as_root_again VARS "$0" "$@"
as_root_again() {
    local keep="$1"
    shift
    [ "$(id -u)" = 0 ] && return 0
    sudo_ready || exit 1
    exec sudo -n --preserve-env="$keep,QM_SUDO_NO_PROMPT" bash "$@"
}

# Gives what is below each path back to the user who ran the script through sudo; nothing when
# the script was started as root. Links are changed themselves, never what they point to: the
# Debian roots are full of links that name the host's own files.
give_back() {
    [ "$(id -u)" = 0 ] && [ -n "${SUDO_UID:-}" ] && [ "${SUDO_UID}" != 0 ] || return 0
    local p
    for p in "$@"; do
        [ -e "$p" ] || continue
        chown -R -h -P "$SUDO_UID:${SUDO_GID:-$SUDO_UID}" "$p" ||
            echo "$(basename "$0"): could not give $p back to user $SUDO_UID" >&2
    done
}

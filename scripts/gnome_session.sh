#!/bin/sh
# Runs inside a Debian root that has mutter (scripts/test_portable.sh): GNOME's compositor alone,
# headless, with one virtual monitor, on a session bus of its own. Once its Wayland socket and
# XWayland's X socket are there, runs the command with WAYLAND_DISPLAY, DISPLAY and XAUTHORITY
# naming them, then ends mutter. The exit code is the command's (125 when mutter never got ready).
#
#   gnome_session.sh WIDTHxHEIGHT MUTTER_LOG COMMAND...
set -eu
size="$1" mutter_log="$2"
shift 2
XDG_RUNTIME_DIR="/tmp/gnome-run-$(id -u)"
export XDG_RUNTIME_DIR
rm -rf "$XDG_RUNTIME_DIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# shellcheck disable=SC2016 # expanded by the session's shell
exec dbus-run-session -- sh -euc '
    size="$1" mutter_log="$2"
    shift 2
    # The sockets of an earlier session in this root would take the display numbers.
    rm -f /tmp/.X11-unix/X* /tmp/.X*-lock 2>/dev/null || true
    mutter --headless --wayland --virtual-monitor "$size" >"$mutter_log" 2>&1 &
    mutter=$!
    # Ready when the Wayland socket is there and mutter has named the X display it made for
    # XWayland; a mutter that ended, or a generous guard against a hang, ends the wait.
    display=""
    tries=0
    while :; do
        x=$(sed -n "s/.*Using public X11 display \(:[0-9]*\).*/\1/p" "$mutter_log" | head -n 1)
        if [ -S "$XDG_RUNTIME_DIR/wayland-0" ] && [ -n "$x" ]; then
            display="$x"
            break
        fi
        kill -0 "$mutter" 2>/dev/null || break
        tries=$((tries + 1))
        [ "$tries" -lt 1200 ] || break
        sleep 0.1
    done
    if [ -z "$display" ]; then
        echo "gnome_session.sh: mutter did not get ready (see $mutter_log)" >&2
        kill "$mutter" 2>/dev/null || true
        exit 125
    fi
    # XWayland takes the clients that show the cookie mutter made for it.
    auth=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
    set +e
    WAYLAND_DISPLAY=wayland-0 DISPLAY="$display" XAUTHORITY="$auth" "$@"
    code=$?
    # mutter waiting for an XWayland that failed to start ignores the first word.
    kill "$mutter" 2>/dev/null
    tries=0
    while kill -0 "$mutter" 2>/dev/null && [ "$tries" -lt 100 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    kill -KILL "$mutter" 2>/dev/null
    wait "$mutter" 2>/dev/null
    exit "$code"
' gnome_session "$size" "$mutter_log" "$@"

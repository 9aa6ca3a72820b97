# Shared by the top-level scripts: where things are and how to run under a virtual display.
# shellcheck shell=bash
QM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export QM_ROOT

log() { printf '[qm] %s\n' "$*"; }

# A version manager's shim in front of python3 (pyenv's is a chain of shell scripts) takes a few
# tenths of a second of processor time at every start, and the tests start Python programs by the
# hundred. The interpreter the shim picks comes first in PATH instead; a plain python3 is left as
# it is.
real_python_first() {
    local real
    real="$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null)" || return 0
    [ -n "$real" ] && [ -x "$(dirname "$real")/python3" ] || return 0
    [ "$(command -v python3)" != "$real" ] || return 0
    PATH="$(dirname "$real"):$PATH"
    export PATH
}
real_python_first

# Runs a command with a display: the user's own when there is one, else a virtual X server at a
# common desktop size with Mesa's software OpenGL. -noreset: by default Xvfb resets itself when
# its last client leaves, and a window opened during that reset finds no display.
with_display() {
    if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$@"
    fi
}

# Starts a virtual X server whose number the server itself picks (-displayfd), and waits until it
# takes clients: two started at once, by a lane and a build beside it, cannot take the same number,
# which xvfb-run -a can. Sets own_xvfb (its process) and own_display (":N"); extra Xvfb options
# follow the log file. Fails when no server came up within 10 s.
start_own_xvfb() { # log [option...]
    local log="$1" number
    shift
    number="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset "$@" 3>"$number" \
        >"$log" 2>&1 &
    own_xvfb=$!
    for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
    own_display=":$(cat "$number")"
    if [ ! -s "$number" ]; then
        kill "$own_xvfb" 2>/dev/null
        rm -f "$number"
        echo "no virtual X server started (see $log)" >&2
        return 1
    fi
    rm -f "$number"
}

# Like with_display, on a server of the command's own (start_own_xvfb) when there is no display.
with_own_display() {
    if has_display; then
        "$@"
        return
    fi
    local status=0
    start_own_xvfb /dev/null || return
    DISPLAY="$own_display" "$@" || status=$?
    kill "$own_xvfb" 2>/dev/null
    wait "$own_xvfb" 2>/dev/null
    return "$status"
}

has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }

# Lanes and their times. `lane NAME COMMAND...` runs the command and writes its time to the lane
# file ($QM_LANES, made by the first script that times lanes and handed down to the scripts it
# runs), also when it fails; `lane_table` prints the lanes timed so far and the time since the
# first script began. Lanes that ran beside others (the builds of scripts/build_beside.sh) overlap
# them, so the total is the clock's, not the lanes' sum. Each lane also gets the share of the
# machine's processor time that went unused while it ran, whoever ran beside it: a lane that waits
# on a build beside it with processors idle shows where more could run at once. And the processor
# time its own processes used (the ones it waited for; a daemon such as wineserver escapes it):
# the work that must shrink for the run to end sooner on a busy machine.
lanes_begin() {
    if [ -z "${QM_LANES:-}" ]; then
        QM_LANES="$(mktemp "${TMPDIR:-/tmp}/qm-lanes.XXXXXX")"
        QM_LANES_T0="$(date +%s)"
        QM_LANES_CPU0="$(cpu_ticks)"
        export QM_LANES QM_LANES_T0 QM_LANES_CPU0
        return 0
    fi
    return 1
}

# The machine's processor time so far in clock ticks, "busy idle" (the first line of /proc/stat;
# waiting for the disk counts as idle, time the hypervisor took as neither). Empty without it.
cpu_ticks() { awk '/^cpu /{ print $2 + $3 + $4 + $7 + $8, $5 + $6; exit }' /proc/stat 2>/dev/null || true; }

# The idle share between two cpu_ticks readings, as "N %", or nothing.
idle_share() {
    [ -n "$1" ] && [ -n "$2" ] || return 0
    echo "$1 $2" | awk '{ b = $3 - $1; i = $4 - $2; if (b + i > 0) printf "%d %%", 100 * i / (b + i) }'
}

# The processor time, in clock ticks, of this shell's children that ended and were waited for
# (cutime and cstime of /proc/PID/stat), given the shell's $BASHPID: not $$, as a lane may run in
# a subshell, and read outside the command substitution, which is a subshell of its own.
children_ticks() { awk '{ print $16 + $17 }' "/proc/$1/stat" 2>/dev/null || true; }

lane() {
    local name="$1" t0=$SECONDS status=0 cpu0 own0 own1 me=$BASHPID
    shift
    cpu0="$(cpu_ticks)"
    own0="$(children_ticks "$me")"
    log "lane: $name"
    "$@" || status=$?
    own1="$(children_ticks "$me")"
    printf '%s\t%d\t%s\t%s\t%s\n' "$name" "$((SECONDS - t0))" \
        "$([ "$status" = 0 ] && echo passed || echo "FAILED ($status)")" \
        "$(idle_share "$cpu0" "$(cpu_ticks)")" \
        "$([ -n "$own0" ] && [ -n "$own1" ] && echo $(((own1 - own0) / $(getconf CLK_TCK))))" \
        >>"$QM_LANES"
    return "$status"
}

# The processor's model and how many there are, as the lane table names them: a run's times are
# the machine's as much as ours.
processor_model() {
    local model
    model="$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -n 1)"
    [ -n "$model" ] || model="$(sed -n 's/^model name\s*: *//p' /proc/cpuinfo 2>/dev/null | head -n 1)"
    printf '%s, %s processors\n' "${model:-unknown processor}" "$(nproc 2>/dev/null || echo '?')"
}

lane_table() {
    [ -s "${QM_LANES:-}" ] || return 0
    printf 'processor: %s\n' "$(processor_model)"
    # Two passes over the file: the first finds the longest name, so that the columns line up.
    local total=$(($(date +%s) - ${QM_LANES_T0:-$(date +%s)}))
    local idle
    idle="$(idle_share "${QM_LANES_CPU0:-}" "$(cpu_ticks)")"
    awk -F '\t' -v total="$total" -v idle="$idle" '
        BEGIN { w = length("total (clock)") }
        NR == FNR { if (length($1) > w) w = length($1); next }
        FNR == 1 {
            printf "| %-*s | %7s | %9s | %6s | %11s | %s |\n", w, "lane", "seconds", "minutes", "idle",
                "processor", "result"
            line = sprintf("%*s", w, ""); gsub(/ /, "-", line)
            printf "|-%s-|---------|-----------|--------|-------------|--------|\n", line
        }
        {
            own = ($5 == "") ? "" : $5 " s"
            printf "| %-*s | %5d s | %5.1f min | %6s | %11s | %s |\n", w, $1, $2, $2 / 60, $4, own, $3
        }
        END {
            printf "| %-*s | %5d s | %5.1f min | %6s | %11s |  |\n", w, "total (clock)", total, total / 60,
                idle, ""
        }' \
        "$QM_LANES" "$QM_LANES"
}

# The process group of the builds beside the tests, or nothing when there are none.
beside_group() { [ -z "${QM_BESIDE_DIR:-}" ] || cat "$QM_BESIDE_DIR/pgid" 2>/dev/null || true; }

# Load beside a lane, for QM_STRESS=N: N processes that spin at normal priority and one that keeps
# writing to the disk with fsync, as dpkg does while CI makes its Debian roots, in a process group
# of their own that stress_stop ends. A test that fails only under it is a fault of the test or
# of the launcher, never of the machine.
stress_label() { [ "${QM_STRESS:-0}" -gt 0 ] 2>/dev/null && echo " with load (QM_STRESS=$QM_STRESS)"; true; }

stress_start() {
    [ "${QM_STRESS:-0}" -gt 0 ] 2>/dev/null || return 0
    stress_dir="$QM_ROOT/build/stress"
    mkdir -p "$stress_dir"
    log "load beside the lane: $QM_STRESS spinning processes and a writer with fsync"
    set -m
    (
        for _ in $(seq "$QM_STRESS"); do sh -c 'while :; do :; done' & done
        python3 -c '
import os, sys
path, block = os.path.join(sys.argv[1], "load"), os.urandom(1 << 16)
while True:
    with open(path, "wb") as f:
        for _ in range(512):  # 32 MiB a round, each 64 KiB synced
            f.write(block)
            f.flush()
            os.fsync(f.fileno())' "$stress_dir" &
        wait
    ) </dev/null >/dev/null 2>&1 &
    stress_group=$!
    set +m
}

stress_stop() {
    [ -n "${stress_group:-}" ] || return 0
    kill -- "-$stress_group" 2>/dev/null || true
    wait "$stress_group" 2>/dev/null || true
    stress_group=""
    rm -rf "$stress_dir"
}

# Waits for a build that scripts/build_beside.sh makes in QM_BESIDE_DIR. Returns at once when no
# such build was queued (a lane script run on its own builds for itself); when it failed, prints
# the end of its log and fails.
built_beside() {
    local dir="${QM_BESIDE_DIR:-}" step="$1"
    [ -n "$dir" ] && [ -f "$dir/$step.queued" ] || return 0
    while [ ! -f "$dir/$step.status" ]; do
        if ! kill -0 -- "-$(beside_group)" 2>/dev/null &&
            [ ! -f "$dir/$step.status" ]; then
            log "the builds beside the tests ended before $step's"
            return 1
        fi
        sleep 1
    done
    local status
    status="$(cat "$dir/$step.status")"
    if [ "$status" != 0 ]; then
        tail -n 60 "$dir/$step.log"
        log "$step's build beside the tests failed (exit code $status): $dir/$step.log"
    fi
    return "$status"
}

# Configures and builds a preset, then assembles the release folder from it.
build_preset() {
    local preset="$1"
    cmake --preset "$preset" >/dev/null || return
    cmake --build --preset "$preset"
}

# The judged self-test's verdict: the exit code, and a log that reached its end without a FAIL
# line. A run that left no log never ran its script, whatever its exit code says. Prints why it
# failed and returns non-zero then.
selftest_verdict() {
    local run_log="$1" code="$2" why=""
    if [ ! -s "$run_log" ]; then
        why="no selftest.log was written"
    elif grep -q '] FAIL' "$run_log"; then
        why="$(grep '] FAIL' "$run_log")"
    elif ! grep -q '] selftest done$' "$run_log"; then
        why="the script did not reach its end; the log ends with:
$(tail -n 5 "$run_log")"
    elif [ "$code" != 0 ]; then
        why="a step failed; the log ends with:
$(tail -n 8 "$run_log")"
    fi
    [ -z "$why" ] || printf '%s\n' "$why"
    [ -z "$why" ]
}

# The slowest tests of the ci build's last CTest run, from CTest's own record of their times.
slowest_tests() {
    local costs="$QM_ROOT/build/ci/Testing/Temporary/CTestCostData.txt"
    if [ ! -s "$costs" ]; then
        log "no CTest timings yet in build/ci: run scripts/test.sh first"
        return 0
    fi
    # awk, not head, takes the first lines: head's early exit would end sort with SIGPIPE once
    # the list outgrows a pipe's buffer, and under pipefail that fails a run whose lanes passed.
    awk 'NF == 3 { printf "%8.1f s  %s\n", $3, $1 }' "$costs" | sort -rn | awk -v n="$1" 'NR <= n'
}

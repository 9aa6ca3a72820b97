#!/usr/bin/env bash
# Runs every test: the unit and integration tests, the window tests under a virtual X server,
# and the release kit's own tests, then the benchmarks once, the portable release, the Windows
# lane and the sanitizer lanes. Warnings are errors here. Each lane's time is printed at the end.
#
#   scripts/test.sh             every lane
#   scripts/test.sh --slowest   the twenty slowest tests of the last ci lane, from CTest's timings
#   QM_STRESS=N scripts/test.sh the CTest lane with load beside it: N processes spinning at normal
#                               priority and one writing to the disk with fsync (see stress_start)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$QM_ROOT/scripts/root.sh"
cd "$QM_ROOT"

if [ "${1:-}" = "--slowest" ]; then
    slowest_tests 20
    exit 0
fi

# The lane table is printed at the end, also after a failure; .ci/run prints its own with these
# lanes in it.
own_lanes=0
lanes_begin && own_lanes=1
QM_BESIDE_DIR="$QM_ROOT/build/beside"
export QM_BESIDE_DIR
rm -rf "$QM_BESIDE_DIR"
# A run that stops early ends the builds beside the tests, but first waits for the downloads they
# started, so that no package installation is cut off in the middle.
finish() {
    local group
    stress_stop
    [ -z "${sudo_keeper:-}" ] || kill "$sudo_keeper" 2>/dev/null || true
    group="$(beside_group)"
    if [ -n "$group" ]; then
        if [ -f "$QM_BESIDE_DIR/prefetch.queued" ]; then
            while [ ! -f "$QM_BESIDE_DIR/prefetch.status" ] && kill -0 -- "-$group" 2>/dev/null; do
                sleep 1
            done
        fi
        kill -- "-$group" 2>/dev/null || true
    fi
    [ "$own_lanes" = 0 ] || { lane_table; rm -f "$QM_LANES"; }
}
trap finish EXIT

lane "setup (packages, SDL3, Dear ImGui, Exo 2)" bash scripts/setup.sh

# The later lanes' downloads (Wine and mingw-w64, the Debian roots, the Python source) and then
# their builds (the portable release, the mingw preset, the sanitizer builds) are made beside the
# ci build and the tests, the builds at idle priority: each lane then waits only for what is not
# ready when it starts. See scripts/build_beside.sh.
later=()
steps=()
[ "${QM_SKIP_PORTABLE:-0}" = 1 ] || { later+=(--portable); steps+=(portable); }
[ "${QM_SKIP_WINDOWS:-0}" = 1 ] || { later+=(--windows); steps+=(windows); }
[ "${#later[@]}" = 0 ] || steps=(prefetch "${steps[@]}")
steps+=(asan tsan fuzz)
# The chain may need root (packages, the Debian roots): sudo asks here, once, in the foreground,
# and is kept answered while the run lasts; the chain's sudo never asks (scripts/root.sh).
if [ "$(id -u)" != 0 ] && [ "${#later[@]}" != 0 ]; then
    log "the later lanes need root for packages and the Debian roots: sudo may ask once"
    if ! sudo_ready; then
        log "no answer from sudo: run this from a terminal, or \`sudo -v\` first, or leave the" \
            "later lanes out (QM_SKIP_PORTABLE=1 QM_SKIP_WINDOWS=1)"
        exit 1
    fi
    (while sleep 60; do sudo -n -v 2>/dev/null || exit 0; done) </dev/null >/dev/null 2>&1 &
    sudo_keeper=$!
fi
# Every step is queued before the chain starts, so that a lane that comes early waits for its
# build instead of going on without it.
mkdir -p "$QM_BESIDE_DIR"
for step in "${steps[@]}"; do : >"$QM_BESIDE_DIR/$step.queued"; done
# A process group of its own (job control, for the moment it takes to start it: the job's group is
# its process), so that a run that stops early can end it whole. Not a session of its own: the
# kernel shares the processors between sessions first (autogroups), and a chain in its own session
# took half of them from the tests, idle priority or not.
set -m
QM_PREFETCH_ARGS="${later[*]}" QM_SUDO_NO_PROMPT=1 \
    bash scripts/build_beside.sh "$QM_BESIDE_DIR" "${steps[@]}" </dev/null >/dev/null 2>&1 &
echo "$!" >"$QM_BESIDE_DIR/pgid"
set +m

lane "build (ci preset: the launcher and every test)" build_preset ci
ctest_lane() {
    local status=0
    stress_start
    with_display ctest --preset ci -j 2 || status=$?
    stress_stop
    return "$status"
}
lane "ctest (unit, window, end-to-end, release kit)$(stress_label)" ctest_lane
# The benchmarks once, briefly, in the same build: they must still run; their figures mean nothing
# on a shared machine and nothing here judges them.
lane "benchmarks (one short run)" env QM_BENCH_BUILD="$QM_ROOT/build/ci" bash scripts/bench.sh --quick
lane "waiting for the later lanes' downloads" built_beside prefetch

# The portability lane: the published Linux archive, built in Debian 11, checked file by file and
# run in minimal Debian 11 and 13 desktops (QM_SKIP_PORTABLE=1 leaves it out where debootstrap
# and chroot cannot run). Its failure fails the run.
if [ "${QM_SKIP_PORTABLE:-0}" != 1 ]; then
    portable_lane() { built_beside portable && bash scripts/test_portable.sh; }
    lane "portable release (Debian 11 build, 11 and 13 runs)" portable_lane
fi

# The Windows lane: the cross-compiled launcher and its tests under Wine (QM_SKIP_WINDOWS=1 leaves
# it out on a machine that cannot install Wine). Its failure fails the run.
if [ "${QM_SKIP_WINDOWS:-0}" != 1 ]; then
    windows_lane() { built_beside windows && bash scripts/test_windows.sh; }
    lane "windows (mingw-w64 build, tests under Wine)" windows_lane
fi
bash scripts/test_sanitizers.sh
log "the slowest tests of the ci lane (scripts/test.sh --slowest):"
slowest_tests 20

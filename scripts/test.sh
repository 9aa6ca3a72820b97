#!/usr/bin/env bash
# Runs every test: the unit and integration tests, the window tests under a virtual X server,
# and the release kit's own tests, then the benchmarks once, the portable release, the Windows
# lane and the sanitizer lanes. Warnings are errors here. Each lane's time is printed at the end.
#
#   scripts/test.sh             every lane
#   scripts/test.sh --slowest   the twenty slowest tests of the last ci lane, from CTest's timings
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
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
    group="$(beside_group)"
    if [ -n "$group" ]; then
        kill -CONT -- "-$group" 2>/dev/null || true
        if [ -f "$QM_BESIDE_DIR/prefetch.queued" ]; then
            while [ ! -f "$QM_BESIDE_DIR/prefetch.status" ] && kill -0 -- "-$group" 2>/dev/null; do
                sleep 1
            done
        fi
        kill -- "-$group" 2>/dev/null || true
        kill -CONT -- "-$group" 2>/dev/null || true # a stopped process ends only once continued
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
# A process group of its own (job control, for the moment it takes to start it), so that a run that
# stops early can end it whole. Not a session of its own: the kernel shares the processors
# between sessions first (autogroups), and a chain in its own session took half of them from the
# tests, idle priority or not.
set -m
QM_PREFETCH_ARGS="${later[*]}" bash scripts/build_beside.sh "$QM_BESIDE_DIR" "${steps[@]}" \
    </dev/null >/dev/null 2>&1 &
set +m
while [ ! -s "$QM_BESIDE_DIR/pgid" ]; do sleep 0.1; done

lane "build (ci preset: the launcher and every test)" build_preset ci
# The serial runs (the judged self-test, under X and under Weston, and the virtual gamepad's) come
# last, with the builds beside stopped (`alone`).
serial='^e2e\.(selftest|wayland|gamepad)$'
ctest_lane() {
    local status=0
    with_display ctest --preset ci -j 2 -E "$serial" || status=$?
    alone with_display ctest --preset ci -R "$serial" || status=$?
    return "$status"
}
lane "ctest (unit, window, end-to-end, release kit)" ctest_lane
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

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
# A run that stops early still waits for the downloads it started, so that no package
# installation is cut off in the middle.
own_lanes=0
lanes_begin && own_lanes=1
prefetch=
finish() {
    [ -z "$prefetch" ] || wait "$prefetch" || true
    [ "$own_lanes" = 0 ] || { lane_table; rm -f "$QM_LANES"; }
}
trap finish EXIT

lane "setup (packages, SDL3, Dear ImGui, Exo 2)" bash scripts/setup.sh

# What the later lanes fetch (Wine and mingw-w64, the Debian roots, the Python source) comes over
# the network while the processors build and test here; those lanes wait for it.
later=()
[ "${QM_SKIP_WINDOWS:-0}" = 1 ] || later+=(--windows)
[ "${QM_SKIP_PORTABLE:-0}" = 1 ] || later+=(--portable)
prefetch_log="$QM_ROOT/build/prefetch.log"
if [ "${#later[@]}" -gt 0 ]; then
    mkdir -p "$QM_ROOT/build"
    bash scripts/setup.sh "${later[@]}" --prefetch >"$prefetch_log" 2>&1 &
    prefetch=$!
fi
prefetched() {
    [ -n "$prefetch" ] || return 0
    local status=0
    wait "$prefetch" || status=$?
    prefetch=
    [ "$status" = 0 ] || { cat "$prefetch_log"; log "fetching for the later lanes failed"; }
    return "$status"
}

lane "build (ci preset: the launcher and every test)" build_preset ci
lane "ctest (unit, window, end-to-end, release kit)" with_display ctest --preset ci -j 2
# The benchmarks once, briefly, in the same build: they must still run; their figures mean nothing
# on a shared machine and nothing here judges them.
lane "benchmarks (one short run)" env QM_BENCH_BUILD="$QM_ROOT/build/ci" bash scripts/bench.sh --quick
lane "waiting for the later lanes' downloads" prefetched

# The portability lane: the published Linux archive, built in Debian 11, checked file by file and
# run in minimal Debian 11 and 13 desktops (QM_SKIP_PORTABLE=1 leaves it out where debootstrap
# and chroot cannot run). Its failure fails the run.
if [ "${QM_SKIP_PORTABLE:-0}" != 1 ]; then
    lane "portable release (Debian 11 build, 11 and 13 runs)" bash scripts/test_portable.sh
fi

# The Windows lane: the cross-compiled launcher and its tests under Wine (QM_SKIP_WINDOWS=1 leaves
# it out on a machine that cannot install Wine). Its failure fails the run.
if [ "${QM_SKIP_WINDOWS:-0}" != 1 ]; then
    lane "windows (mingw-w64 build, tests under Wine)" bash scripts/test_windows.sh
fi
bash scripts/test_sanitizers.sh
log "the slowest tests of the ci lane (scripts/test.sh --slowest):"
slowest_tests 20

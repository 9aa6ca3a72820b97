#!/usr/bin/env bash
# The builds of the later lanes, made while the earlier lanes test. Started by scripts/test.sh:
#
#   scripts/build_beside.sh DIR STEP...
#
# Steps, in the order given:
#   prefetch   what the later lanes fetch over the network (scripts/setup.sh --prefetch with the
#              lanes' options, QM_PREFETCH_ARGS)
#   portable   the portable release's dependencies and programs (scripts/build_portable.sh)
#   windows    mingw-w64's SDL3 and GoogleTest and the mingw preset (the Wine prefix is the lane's own)
#   asan tsan fuzz   the sanitizer builds (scripts/test_sanitizers.sh --build)
#
# Every step runs at idle priority: the processors' time it gets is what the tests leave unused
# (a test sleeping on a child, pacing or a virtual display), and a test never waits for a compiler
# or for the disk. A lane that needs a step waits for it (`built_beside` in
# scripts/common.sh) and then finds its build done: its own build command has nothing left to do.
# DIR gets each step's log, a NAME.queued file at the start and NAME.status (its exit code) at its
# end; a failed step does not stop the others. The steps' times go to the lane table. (The caller
# writes the chain's process group, DIR/pgid, and queues the steps before it starts the chain.)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$QM_ROOT"

dir="$1"
shift
lanes_begin || true
mkdir -p "$dir"
for step in "$@"; do : >"$dir/$step.queued"; done

# The whole chain runs at idle priority, the downloads too (debootstrap and dpkg write much and
# sync often): for the processor SCHED_IDLE where the kernel has it (any user may lower a
# priority), else the lowest nice; for the disk the idle class. Children inherit both.
chrt --idle -p 0 $$ >/dev/null 2>&1 || renice -n 19 -p $$ >/dev/null 2>&1 || true
ionice -c 3 -p $$ >/dev/null 2>&1 || true

run_step() {
    local step="$1"
    case "$step" in
    prefetch) bash scripts/setup.sh ${QM_PREFETCH_ARGS:-} --prefetch ;;
    portable) bash scripts/build_portable.sh --compile-only ;;
    windows) bash scripts/test_windows.sh --build ;;
    asan | tsan | fuzz) bash scripts/test_sanitizers.sh --build "$step" ;;
    *) echo "build_beside.sh: unknown step $step" >&2; return 2 ;;
    esac
}

for step in "$@"; do
    name="$step build"
    [ "$step" = prefetch ] && name="downloads for the later lanes"
    status=0
    lane "$name (beside the tests)" run_step "$step" >"$dir/$step.log" 2>&1 || status=$?
    echo "$status" >"$dir/$step.status"
done

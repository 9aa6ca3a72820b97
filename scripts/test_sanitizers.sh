#!/usr/bin/env bash
# The sanitizer lanes, run by scripts/test.sh after the ordinary lanes:
#
#   1. AddressSanitizer and UndefinedBehaviorSanitizer (preset asan, build/asan): every unit,
#      integration and end-to-end test of the launcher's code, as ctest runs them in the ci lane
#      (the release kit's Python tests, which run no code of ours, and the two kill loops of
#      tests/hardening, which start a program a thousand times and prove nothing about memory
#      that the other tests do not, are left to that lane; so are the self-test runs
#      e2e.selftest, e2e.selftest_error_demo and e2e.selftest_hung_game, whose screenshots of
#      the build's 1.6-second steps the much slower frames under ASan miss, and e2e.wayland,
#      which runs the same judged self-test under Weston, as e2e.desktops does under sway, cage
#      and KWin; and e2e.desktop, whose window manager
#      and X server are not ours: the launcher's side of a window of a new size, its layers and
#      kept frame made again at that size, runs here in the interface tests that resize the
#      window; UiKeptFrame, whose kept frame and region presents run here in those same tests,
#      and which adds to them the X server's picture against the old way's, no question of
#      memory; and kit_python.drift, whose stand-in interpreter is a fixture of the Windows
#      lane that the sanitizer builds leave out). Line tables only, Dear ImGui optimised, and
#      the test files' own code without UBSan: see docs/test-pipeline.md.
#   2. ThreadSanitizer (preset tsan, build/tsan): the tests whose code runs on several threads:
#      the process reader, the update check's worker and the download worker.
#   3. The fuzz targets for a short, fixed time each (scripts/fuzz.sh).
#
# `test_sanitizers.sh --build asan|tsan|fuzz` makes only that lane's build (scripts/build_beside.sh
# makes them beside the other tests).
#
# Any report of a sanitizer fails its test. LeakSanitizer ignores only what two system pieces
# keep until exit (tests/hardening/lsan.supp: D-Bus, SDL's dialog thread). Each lane's time goes to
# the lane table (scripts/common.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$QM_ROOT"

export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$QM_ROOT/tests/hardening/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

# SDL opens the X11, GL and D-Bus libraries with dlopen and closes them at its end, and Mesa does
# the same with its driver: what they still held would then look leaked, from a library nobody
# can name any more. Loaded first, they stay until the process ends, their memory stays reachable
# and no suppression is needed for it. (ASan then need not come first in the library list.)
gl_libs="libX11.so.6 libX11-xcb.so.1 libxcb.so.1 libXext.so.6 libXcursor.so.1 libXi.so.6"
gl_libs+=" libXrandr.so.2 libXfixes.so.3 libXss.so.1 libxkbcommon.so.0 libdbus-1.so.3"
gl_libs+=" libGLX.so.0 libGLX_mesa.so.0 libGL.so.1 libEGL.so.1 libEGL_mesa.so.0 libglapi.so.0"
gl_libs+=" $(ls /usr/lib/x86_64-linux-gnu/dri/swrast_dri.so 2>/dev/null || true)"

# Only the tests that open a window, themselves or in a program they start, take those libraries:
# every process of a test inherits the preload, and with it each Python build script a preparation
# test starts loaded Mesa's driver and LLVM (the prep tests took four times as long). A window
# test missing here fails loudly in the other group, on the leaks of the closed libraries.
window_tests='^(app\.FrameLoop|plat\.GamepadWindow|render\.Frames|update\.LauncherUpdate)\.|^e2e\.'
window_tests+='|^prep\.(DemoGameWindow\.|DemoGameEnd\.TermSignal|GameLaunch\.PoliteClose)'

# Each step of a lane stops it when it fails: a lane runs as the command of `lane`, where the
# shell's own stop on errors does not reach.
asan_build() { build_preset asan; }
asan_lane() {
built_beside asan || return
asan_build || return
asan="detect_leaks=1:halt_on_error=1:verify_asan_link_order=0"
left_out='^(ui|release_kit)\.|^hardening\.(CrashSafeSettings|BuildTree)\.'
left_out+='|^e2e\.(selftest(_error_demo|_hung_game)?|wayland|desktops?)$'
ASAN_OPTIONS="$asan" \
    with_display ctest --test-dir build/asan -j 2 --output-on-failure \
    -E "$left_out|$window_tests" || return
ASAN_OPTIONS="$asan" LD_PRELOAD="$gl_libs" \
    with_display ctest --test-dir build/asan -j 2 --output-on-failure \
    -R "$window_tests" -E "$left_out" || return
# The interface tests, every one with a window: first those that open the file dialog (Enter on
# the welcome screen's default button does too), with whole allocation stacks for the one SDL
# suppression to match; the others with quick ones, as whole stacks for each of Mesa's many
# allocations slow the screenshot tests past their time limit.
dialog_tests='^ui\..*(Dialog|ChangeDisc|MovedImage|DefaultButton)'
ASAN_OPTIONS="$asan:fast_unwind_on_malloc=0" LD_PRELOAD="$gl_libs" \
    with_display ctest --test-dir build/asan -j 2 --output-on-failure -R "$dialog_tests" || return
ASAN_OPTIONS="$asan" LD_PRELOAD="$gl_libs" \
    with_display ctest --test-dir build/asan -j 2 --output-on-failure -R '^ui\.' \
    -E "$dialog_tests|^ui\.Scales/UiKeptFrame\.|^ui\.States/" || return
ASAN_OPTIONS="$asan" every_state_sweep
}

# The headless sweeps of every screen state (the ui.States/ cases, over 600) run as GoogleTest
# runs them by default, many cases to a process, in two shards side by side. They open no window,
# so they need no preload. Each case as a process of its own, as CTest runs them, spent most of its
# time starting the instrumented program: about 0.4 s a case against 0.1 s. Every case and every
# assertion still runs; LeakSanitizer reports at the end of each shard's process.
every_state_sweep() {
    local shard pids=() status=0
    for shard in 0 1; do
        (cd build/asan/tests && GTEST_TOTAL_SHARDS=2 GTEST_SHARD_INDEX=$shard \
            timeout 1200 ../bin/test_ui --gtest_brief=1 --gtest_also_run_disabled_tests \
            --gtest_filter='States/*') &
        pids+=("$!")
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
    return "$status"
}

# ThreadSanitizer: only the threaded tests and what they start.
tsan_build() {
    cmake --preset tsan >/dev/null || return
    cmake --build --preset tsan --target test_plat test_update
}
tsan_lane() {
built_beside tsan || return
tsan_build || return
tsan_tests='^plat\..*(LineSplitting|CapturedOutput|CapturedTree|ProcessState|ExitCodes|ChildStart)'
tsan_tests+='|^update\.(UpdateCheck|Http|Install|HostileHost|InstallRecovery)'
ctest --test-dir build/tsan -j 2 --output-on-failure -R "$tsan_tests"
}

fuzz_build() { bash scripts/fuzz.sh --build-only; }
fuzz_lane() { built_beside fuzz && bash scripts/fuzz.sh; }

# --build NAME: only that lane's build (scripts/build_beside.sh makes them beside the other tests).
if [ "${1:-}" = "--build" ]; then
    case "${2:-}" in
    asan | tsan | fuzz) "${2}_build"; exit ;;
    *) echo "test_sanitizers.sh: --build takes asan, tsan or fuzz" >&2; exit 2 ;;
    esac
fi

if lanes_begin; then
    trap 'lane_table; rm -f "$QM_LANES"' EXIT
fi
lane "asan+ubsan (build and every test)" asan_lane
lane "tsan (process reader, update check, download)" tsan_lane
lane "fuzz (every target, ${QM_FUZZ_SECONDS:-12} s each)" fuzz_lane

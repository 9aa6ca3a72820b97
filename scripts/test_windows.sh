#!/usr/bin/env bash
# The Windows lane: cross-compiles the mingw preset (QMLauncher.exe, qm.exe, the tests) and runs
# under Wine, on a virtual X server when there is no display. No Windows Python can be had here: the
# test releases' kit\python\python.exe is the kit's stand-in interpreter (fixtures/kit_python/,
# qm-kitpy.exe), which runs the release's build script as the script itself does.
#   1. the unit tests (tests/win/units_run.py): the platform layer's Windows backend against real
#      children, files and the stand-in release host, and the platform-independent tests;
#   2. the text mode (tests/win/textmode_run.py): --version, --report and --self-check on a
#      complete Windows release and on incomplete ones;
#   3. the screenshot tour (tests/win/screens_run.py) against the release host offering 0.7.0,
#      with and without the kit's interpreter;
#   4. the judged self-test (tests/win/judged_run.py): the disc check, the build with its stop and
#      resume, the play test and the crash test.
# Their files stay in build/mingw/wine. The Wine prefix lives in the dependency cache and is made
# once; so are the mingw builds of SDL3 and GoogleTest (scripts/setup.sh --windows).
# `test_windows.sh --build` makes only the build (scripts/build_beside.sh); the lane makes the prefix.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$QM_ROOT/scripts/deps.env"
cd "$QM_ROOT"

export WINEPREFIX="$QM_CACHE/wine-prefix"
export WINEDEBUG=-all
# No prompts for Wine's .NET and HTML engines, which nothing here uses.
export WINEDLLOVERRIDES="mscoree,mshtml="

if [ "${1:-}" = "--under-display" ]; then
    work="$QM_ROOT/build/mingw/wine"
    bin="$QM_ROOT/build/mingw/bin"
    mkdir -p "$work"
    # One server for the whole lane instead of one per program; it is ours and ends with the lane.
    wineserver -p
    trap 'wineserver -k 2>/dev/null || true' EXIT
    status=0
    for step in units textmode screens judged; do
        log "wine: $step"
        python3 "tests/win/${step}_run.py" "$bin" "$work/$step" || status=1
    done
    exit "$status"
fi

started=$SECONDS
bash scripts/setup.sh --windows
if command -v ccache >/dev/null 2>&1; then
    # The compiler's cache lives beside the other dependencies, outside the work tree.
    export CCACHE_DIR="$QM_CACHE/ccache"
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
# The prefix counts as made only once its stamp is there: a creation cut short leaves a folder
# that later runs would otherwise take for a good prefix. wineboot returns while wineserver and
# the programs it started are still writing the registry and still talk to the display, so the
# wait for wineserver runs under the same display; without it, a virtual display that goes away
# first breaks their X connection and the creation fails. Its display is one of its own: another
# lane's tests and their virtual displays may run beside it.
#
# It is made by the lane itself, at the lane's priority, never among the builds beside the tests:
# Wine's start-up has time limits of its own, and at idle priority behind a busy lane (the
# portability lane's runs) wineboot was starved past them and failed. Alone it takes about 15 s.
#
# A program that crashes under Wine starts winedbg, which shows a crash dialog where there is a
# display and waits for a click on it: a crash then failed only at its test's time limit, with no
# backtrace. Without the dialog, winedbg prints the backtrace and ends the program at once. The
# stamp's name changed with that setting, so that older prefixes are made again.
make_prefix() {
    [ -f "$WINEPREFIX/.qm-ready-2" ] && return 0
    log "making the Wine prefix $WINEPREFIX"
    rm -rf "$WINEPREFIX"
    if ! with_own_display sh -c 'wineboot --init &&
        wine reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
        wineserver -w' >"$QM_CACHE/wine-prefix.log" 2>&1; then
        cat "$QM_CACHE/wine-prefix.log" >&2
        rm -rf "$WINEPREFIX"
        echo "test_windows.sh: the Wine prefix could not be made" >&2
        return 1
    fi
    touch "$WINEPREFIX/.qm-ready-2"
}
log "building the mingw preset"
build_preset mingw
# --build: only the build (scripts/build_beside.sh makes it beside other tests).
[ "${1:-}" != "--build" ] || exit 0
make_prefix
with_display bash "$QM_ROOT/scripts/test_windows.sh" --under-display
log "Windows lane passed in $((SECONDS - started)) s"

#!/usr/bin/env bash
# Builds the portable Linux release, the one that is packed and published:
#
#   scripts/build_portable.sh [OUT]     default dist/release-linux; the symbols go to OUT.symbols
#   scripts/build_portable.sh --compile-only   the dependencies and the programs, no release
#
# The launcher, its job helper and the demo game are compiled inside the Debian 11 root that
# scripts/setup_portable.sh makes, with Debian 11's own gcc 10 against its glibc 2.31, the C++
# runtime linked in and the SDL3 built there; so they run on any x86-64 Linux with glibc 2.31 or
# newer. The release is then assembled on this machine with the kit's own relocatable Python,
# its programs stripped and their debug information kept beside it. Needs root (chroot).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$QM_ROOT/scripts/deps.env"
source "$QM_ROOT/scripts/chroot.sh"
source "$QM_ROOT/scripts/root.sh"
cd "$QM_ROOT"
as_root_again QM_CACHE "$0" "$@"
trap 'give_back "$QM_ROOT/build" "$QM_ROOT/dist" "$QM_CACHE"' EXIT

compile_only=0
[ "${1:-}" = "--compile-only" ] && { compile_only=1; shift; }
out="$(realpath -m "${1:-$QM_ROOT/dist/release-linux}")"
t0=$SECONDS
bash scripts/setup.sh --portable
log "portable build: dependencies ready after $((SECONDS - t0)) s"

t1=$SECONDS
build="$QM_ROOT/build/portable"
commit="$(git rev-parse HEAD 2>/dev/null || printf '%040d' 0)"
version="$(sed -n 's/^project(qm_launcher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
in_root "$PORTABLE_ROOTS/bullseye-build" --bind "$QM_ROOT" --bind "$IMGUI_SRC" --bind "$EXO2_DIR" \
    --bind "$SDL3_PREFIX_BASE/portable" -- sh -euc "
    cmake -S '$QM_ROOT' -B '$build' -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_PORTABLE=ON \
        -DQM_TESTS=OFF -DQM_BENCH=OFF -DQM_WERROR=ON -DQM_SDL_FLAVOUR=portable \
        -DQM_CACHE='$QM_CACHE' -DQM_COMMIT='$commit' >/dev/null
    cmake --build '$build' -j2 --target qm_launcher qm_job qm_game"
log "portable build: programs compiled in Debian 11 in $((SECONDS - t1)) s"
[ "$compile_only" = 0 ] || exit 0

rm -rf "$out" "$out.symbols"
python3 scripts/assemble_release.py --bin "$build/bin" --out "$out" --version "$version" \
    --commit-file "$build/generated/commit.txt" --kit-python "$PYTHON_KIT" --strip
log "portable build: $out (symbols in $out.symbols), $((SECONDS - t0)) s in all"

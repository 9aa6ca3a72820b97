#!/usr/bin/env bash
# The portability lane: the Linux release as it is published, tried where a new user would run it.
#
#   1. builds the portable release (scripts/build_portable.sh) and packs it with
#      scripts/package_release.py, as a publication does;
#   2. reads every ELF file of the archive (scripts/check_release.py): glibc 2.31 at most, no
#      library beyond glibc's core that does not travel in the archive, no debug sections, the
#      kit's own interpreter stored once, and the sizes;
#   3. in minimal Debian 11 and Debian 13 desktops (debootstrap, no Python), unzips the archive into
#      a folder with spaces in its name and runs, as an ordinary user, --version, --self-check and
#      the judged self-test on a virtual X server of this machine whose socket the root can see;
#   4. in Debian 13 with GNOME 48's compositor (mutter, headless), the judged self-test on Wayland
#      with the frame libdecor draws, and again without libdecor's plugin, on XWayland.
#
# Each step prints its time. Needs root (debootstrap, chroot); the roots are made once per
# dependency cache. The files of the runs stay in dist/portable/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$QM_ROOT/scripts/deps.env"
source "$QM_ROOT/scripts/chroot.sh"
source "$QM_ROOT/scripts/root.sh"
cd "$QM_ROOT"
as_root_again QM_CACHE "$0" "$@"
trap 'give_back "$QM_ROOT/build" "$QM_ROOT/dist" "$QM_CACHE"' EXIT

started=$SECONDS
step_start=$SECONDS
step() { log "portable lane: $1 in $((SECONDS - step_start)) s"; step_start=$SECONDS; }

work="$QM_ROOT/dist/portable"
release="$work/release-linux"
version="$(sed -n 's/^project(qm_launcher VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
rm -rf "$work"
mkdir -p "$work"

bash scripts/build_portable.sh "$release"
step "portable release built"
python3 scripts/package_release.py "$release" "$work/packages" --version "$version"
archive="$work/packages/ZO_Duzoru-$version-kettlewise-linux-x86_64.zip"
step "packed"
python3 scripts/check_release.py "$archive"
step "every ELF file checked"

# A virtual X server of our own; its socket is what the roots see of it.
start_own_xvfb "$work/xvfb.log" -ac
trap 'kill "$own_xvfb" 2>/dev/null || true; give_back "$QM_ROOT/build" "$QM_ROOT/dist" "$QM_CACHE"' EXIT
export DISPLAY="$own_display"

# Unzips the archive as a user would, keeping the programs' run bits, owned by the user 1000.
unpack() { # archive folder
    python3 - "$1" "$2" <<'EOF'
import os, sys, zipfile
archive, dest = sys.argv[1:]
with zipfile.ZipFile(archive) as zf:
    for info in zf.infolist():
        path = zf.extract(info, dest)
        mode = (info.external_attr >> 16) & 0o777
        if mode:
            os.chmod(path, mode)
EOF
    chown -R 1000:1000 "$2"
}

python3 fixtures/make_discs.py "$work/discs" --demo >/dev/null
failed=()
# The judged self-test of the release in rel with the discs in place, into the array judged: its
# environment and command line, for `env` to run.
judged_command() { # rel place
    judged=(QM_BUILD_PACE=0.1 QM_BUILD_HOLD="$1/selftest" "$1/qm-launcher"
        --release "$1" --selftest "$2/discs/demo.iso" --wrong "$2/discs/other.iso"
        --cancel --crash-seconds 3 --play-seconds 8
        --update-url "http://127.0.0.1:9/repos/Kettlewise/ZO_Duzoru/releases/latest")
}
# A test program's first failures, or the end of its output when it names none (it crashed or
# could not start): never nothing, and never a failed grep, which under set -e would end the
# lane before it reports the roots' verdicts.
first_failures() {
    grep -m 5 'FAILED\|Failure' "$1" || tail -n 5 "$1" || true
}
for name in bullseye trixie; do
    root="$PORTABLE_ROOTS/$name"
    place="/home/player/Quillmere Launcher"
    rel="$place/ZO_Duzoru-$version"
    rm -rf "$root/home/player"
    unpack "$archive" "$root$place"
    cp -r "$work/discs" "$root$place/discs"
    chown -R 1000:1000 "$root/home/player"
    run() { in_root "$root" --user 1000 --x11 -- env ZOLT_USER_DIR="$place/user" "$@"; }

    if in_root "$root" -- sh -c 'command -v python3 || command -v python' >/dev/null; then
        failed+=("$name: the root has a Python, so it cannot show that the kit needs none")
    fi
    if ! run "$rel/qm-launcher" --version >"$work/$name-version.txt" 2>&1; then
        failed+=("$name: --version failed: $(head -n 3 "$work/$name-version.txt")")
    fi
    if ! run "$rel/qm-launcher" --release "$rel" --self-check "$place/discs/not-an-image.bin" \
        >"$work/$name-self-check.txt" 2>&1; then
        failed+=("$name: --self-check failed: $(tail -n 4 "$work/$name-self-check.txt")")
    fi
    step "$name: --version and --self-check"
    set +e
    judged_command "$rel" "$place"
    run env ZOLT_CAPTURE_WINDOW_DIR="$place/captures" "${judged[@]}" >"$work/$name-selftest.txt" 2>&1
    code=$?
    set -e
    if ! selftest_verdict "$root$rel/selftest/selftest.log" "$code" >"$work/$name-verdict.txt"; then
        failed+=("$name: the judged self-test failed (exit code $code): $(cat "$work/$name-verdict.txt")")
    fi
    step "$name: the judged self-test"
done

# GNOME 48: mutter alone, headless, in the Debian 13 root that has it (scripts/gnome_session.sh),
# with XWayland beside it. GNOME draws no frames for Wayland windows: the published release must
# take Wayland and draw its own through libdecor, which the Wayland protocol log shows as the
# subsurfaces its frame is made of. With libdecor's plugin gone from the root (XWayland itself
# links libdecor, so the library stays), libdecor draws nothing and it must take XWayland.
gnome_run() { # name hide-libdecor
    local name="$1" hide="$2" root="$PORTABLE_ROOTS/trixie-gnome"
    local place="/home/player/Quillmere Launcher" rel
    local plugins="$root/usr/lib/x86_64-linux-gnu/libdecor/plugins-1"
    rel="$place/ZO_Duzoru-$version"
    rm -rf "$root$place"
    unpack "$archive" "$root$place"
    cp -r "$work/discs" "$root$place/discs"
    chown -R 1000:1000 "$root$place"
    [ "$hide" = 0 ] || mv "$plugins" "$plugins.hidden"
    set +e
    judged_command "$rel" "$place"
    in_root "$root" --user 1000 --bind "$QM_ROOT/scripts" -- \
        sh "$QM_ROOT/scripts/gnome_session.sh" 1280x800 "$place/mutter.log" \
        env ZOLT_USER_DIR="$place/user" WAYLAND_DEBUG=1 "${judged[@]}" >"$work/$name-selftest.txt" 2>&1
    code=$?
    set -e
    [ "$hide" = 0 ] || mv "$plugins.hidden" "$plugins"
    local log="$root$rel/selftest/selftest.log" want=wayland
    [ "$hide" = 0 ] || want=x11
    if ! selftest_verdict "$log" "$code" >"$work/$name-verdict.txt"; then
        failed+=("$name: the judged self-test failed (exit code $code): $(cat "$work/$name-verdict.txt")")
    elif ! grep -q "] window system $want\$" "$log"; then
        failed+=("$name: the launcher did not take $want: $(grep '] window system' "$log")")
    elif [ "$hide" = 0 ] && ! grep -q 'wl_subcompositor[@#][0-9]*\.get_subsurface' "$work/$name-selftest.txt"; then
        failed+=("$name: no frame drawn through libdecor (no subsurface in the protocol log)")
    fi
    step "$name: the judged self-test"
}
gnome_run gnome48 0
gnome_run gnome48-without-libdecor 1

# The oldest libcurl the launcher meets, Debian 11's 7.74, under the HTTP and update tests of the
# ci build: the multi interface's poll and wakeup, by which Stop ends a transfer at once, must work
# there as with this machine's own. The libraries that Debian 12 no longer has (OpenSSL 1.1, LDAP
# 2.4) come from the same root; the loader's record shows which libcurl was used.
old_curl() {
    local lib="$work/libcurl-bullseye" tests="$QM_ROOT/build/ci/bin/test_update" so
    rm -rf "$lib" && mkdir -p "$lib"
    so="$(readlink -f "$PORTABLE_ROOTS/bullseye-build/usr/lib/x86_64-linux-gnu/libcurl.so.4")"
    cp "$so" "$lib/libcurl.so.4"
    local missing
    for _ in 1 2 3 4; do
        missing="$(LD_LIBRARY_PATH="$lib" ldd "$lib"/*.so* | awk '/not found/ { print $1 }' | sort -u)"
        [ -n "$missing" ] || break
        for m in $missing; do
            cp -L "$PORTABLE_ROOTS/bullseye-build/usr/lib/x86_64-linux-gnu/$m" "$lib/$m" ||
                { failed+=("Debian 11's libcurl: $m not found in the root"); return; }
        done
    done
    [ -x "$tests" ] || cmake --build --preset ci --target test_update >/dev/null
    if ! LD_LIBRARY_PATH="$lib" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/old-curl-loader" \
        "$tests" --gtest_filter='Http.*:HttpTls.*:HostileHost.*:UpdateCheck.*' \
        --gtest_brief=1 >"$work/old-curl-tests.txt" 2>&1; then
        failed+=("Debian 11's libcurl: $(first_failures "$work/old-curl-tests.txt")")
    fi
    # grep reads the files itself: behind a pipe, its early exit would fail the pipe's writer.
    if ! grep -q "calling init: $lib/libcurl.so.4" "$work/old-curl-loader".*; then
        failed+=("Debian 11's libcurl: the tests did not load it from $lib")
    fi
}
old_curl
step "the update tests with Debian 11's libcurl"

for f in "${failed[@]}"; do
    printf 'FAIL %s\n' "$f"
done
log "portable lane: ${#failed[@]} failures in the roots, $((SECONDS - started)) s in all"
[ "${#failed[@]}" = 0 ]

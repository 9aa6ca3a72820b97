#!/usr/bin/env bash
# Makes what the portable Linux release is built and tested with, once per dependency cache:
#
#   roots    minimal Debian systems made by debootstrap: bullseye-build (Debian 11 with its own
#            gcc 10 and cmake, glibc 2.31), and the two desktops the release is tried on, bullseye
#            and trixie (X11 and Wayland client libraries, Mesa's OpenGL, fonts; no Python), and
#            trixie-gnome, trixie with GNOME 48's compositor
#   sdl3     SDL3 built in bullseye-build, so it links against nothing newer than glibc 2.31
#   python   the kit's relocatable CPython, built in bullseye-build from Debian's python3.13
#            source package
#
# Run by `scripts/setup.sh --portable` (as root: debootstrap and chroot need it). Each stage
# leaves a stamp and is skipped when its stamp is there; each prints how long it took.
#
# Sections: where things go · timing · roots · sources · SDL3 · the kit's Python
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=deps.env
source "$here/deps.env"
# shellcheck source=chroot.sh
source "$here/chroot.sh"
# shellcheck source=root.sh
source "$here/root.sh"

log() { printf '[portable] %s\n' "$*"; }

as_root_again QM_CACHE,QM_MIRROR_URI,QM_SDL_OPTIONS "$0" "$@"
trap 'give_back "$QM_CACHE"' EXIT

# --- where things go ---------------------------------------------------------------------------

build_root="$PORTABLE_ROOTS/bullseye-build"
mkdir -p "$PORTABLE_ROOTS" "$QM_CACHE/downloads" "$QM_CACHE/src"

mirror="${QM_MIRROR_URI:-}"
[ -n "$mirror" ] || { echo "setup_portable.sh: QM_MIRROR_URI is not set (run scripts/setup.sh --portable)" >&2; exit 1; }

# --- timing ------------------------------------------------------------------------------------

# stage KEY NAME STAMP FUNCTION: runs FUNCTION unless STAMP exists, then writes STAMP. With
# stage keys on the command line, only those stages run (two can then run side by side).
only=" $* "
stage() {
    local key="$1" name="$2" stamp="$3" fn="$4" t0=$SECONDS
    [ "$only" = "  " ] || [[ "$only" == *" $key "* ]] || return 0
    if [ -f "$stamp" ]; then
        log "$name: ready"
        return 0
    fi
    log "$name: making it"
    "$fn"
    touch "$stamp"
    log "$name: made in $((SECONDS - t0)) s"
}

# --- roots -------------------------------------------------------------------------------------

# What a desktop has for a program like ours: X11 and Wayland clients, Mesa's OpenGL, D-Bus,
# fonts. Package names are the same in both releases.
desktop_packages=libx11-6,libx11-xcb1,libxext6,libxrandr2,libxcursor1,libxi6,libxfixes3,libxss1,libxkbcommon0,libwayland-client0,libwayland-cursor0,libwayland-egl1,libgl1,libegl1,libgl1-mesa-dri,libglx-mesa0,libegl-mesa0,libdbus-1-3,fonts-dejavu-core
# Debian 11's toolchain and the headers SDL3 is built against (the libraries themselves are
# opened at run time), and zlib for the kit's Python.
build_packages=build-essential,cmake,ninja-build,pkg-config,python3,xz-utils,libx11-dev,libxext-dev,libxrandr-dev,libxcursor-dev,libxi-dev,libxfixes-dev,libxss-dev,libxkbcommon-dev,libgl-dev,libegl-dev,libdbus-1-dev,libwayland-dev,libwayland-bin,wayland-protocols,libcurl4-openssl-dev,zlib1g-dev

make_root() { # suite folder packages
    local suite="$1" dir="$2" packages="$3"
    rm -rf "$dir"
    debootstrap --variant=minbase --include="$packages" "$suite" "$dir" "$mirror" \
        >"$dir.log" 2>&1 || { tail -n 20 "$dir.log" >&2; return 1; }
    rm -rf "$dir/var/cache/apt/archives/"*.deb "$dir/var/lib/apt/lists/"*_Packages
}

# GNOME 48's compositor alone (mutter, with XWayland and libdecor's plugin) in a copy of the Debian
# 13 desktop: mutter brings Python, which that root must not have. The user 1000 gets an entry
# there, as D-Bus wants one; XWayland makes its sockets in the root's own /tmp/.X11-unix.
gnome_packages="mutter xwayland libdecor-0-plugin-1-cairo dbus"
root_gnome() {
    local dir="$PORTABLE_ROOTS/trixie-gnome"
    rm -rf "$dir"
    cp -a "$PORTABLE_ROOTS/trixie" "$dir"
    rm -f "$dir/.made"
    in_root "$dir" -- sh -euc "apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $gnome_packages
        useradd -u 1000 -m player" >"$dir.log" 2>&1 || { tail -n 20 "$dir.log" >&2; return 1; }
    rm -rf "$dir/var/cache/apt/archives/"*.deb "$dir/var/lib/apt/lists/"*_Packages
    mkdir -p "$dir/tmp/.X11-unix"
    chmod 1777 "$dir/tmp/.X11-unix"
}

root_build() { make_root bullseye "$build_root" "$build_packages"; }
root_bullseye() { make_root bullseye "$PORTABLE_ROOTS/bullseye" "$desktop_packages"; }
root_trixie() { make_root trixie "$PORTABLE_ROOTS/trixie" "$desktop_packages"; }

# --- sources -----------------------------------------------------------------------------------

# The upstream tarball of a Debian source package, fetched by apt from the configured mirror.
python_source() {
    (cd "$QM_CACHE/downloads" &&
        apt-get -qq -o APT::Sandbox::User=root source --download-only "python3.13=$PYTHON_DEB_VERSION" >/dev/null)
    local orig
    orig="$(ls "$QM_CACHE/downloads/python3.13_${PYTHON_DEB_VERSION%-*}.orig.tar."* | grep -v '\.asc$' | head -n 1)"
    rm -rf "$PYTHON_SRC" && mkdir -p "$PYTHON_SRC"
    tar -xf "$orig" -C "$PYTHON_SRC" --strip-components=1
}

# --- SDL3 --------------------------------------------------------------------------------------

# The options of the native build (scripts/setup.sh), with X11 and Wayland both on, and libdecor
# opened at run time: GNOME leaves a Wayland window's frame to the window, and where the desktop
# has libdecor (GNOME's do) SDL draws it with that. Debian 11 has no libdecor, so its headers and
# library (for the name SDL opens) come from this machine's newer release's packages, unpacked
# into the build root; nothing of libdecor travels with the release.
libdecor_into_root() {
    local debs="$PORTABLE_WORK/libdecor-debs" deb
    rm -rf "$debs" && mkdir -p "$debs"
    (cd "$debs" && apt-get -qq -o APT::Sandbox::User=root download libdecor-0-dev libdecor-0-0 \
        >/dev/null)
    for deb in "$debs"/*.deb; do
        log "SDL3: $(dpkg-deb -f "$deb" Package Version | tr '\n' ' ')into the build root"
        dpkg-deb -x "$deb" "$build_root"
    done
    rm -rf "$debs"
}

sdl3_portable() {
    local prefix="$SDL3_PREFIX_BASE/portable" work="$PORTABLE_WORK/sdl3"
    # shellcheck disable=SC2206
    local common=(${QM_SDL_OPTIONS:?QM_SDL_OPTIONS is not set})
    rm -rf "$work" "$prefix"
    mkdir -p "$work" "$prefix"
    libdecor_into_root
    in_root "$build_root" --bind "$SDL3_SRC" --bind "$work" --bind "$prefix" -- \
        cmake -S "$SDL3_SRC" -B "$work" "${common[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DSDL_X11=ON -DSDL_WAYLAND=ON \
        -DSDL_WAYLAND_SHARED=ON -DSDL_X11_SHARED=ON -DSDL_WAYLAND_LIBDECOR=ON \
        -DSDL_WAYLAND_LIBDECOR_SHARED=ON >"$PORTABLE_DIR/sdl3-configure.log"
    # A build without it would still succeed and draw no frames on GNOME.
    grep -q 'define SDL_VIDEO_DRIVER_WAYLAND_DYNAMIC_LIBDECOR "libdecor-0.so.0"' "$work/include-config-"*/build_config/SDL_build_config.h ||
        { echo "setup_portable.sh: SDL3 was configured without libdecor" >&2; return 1; }
    in_root "$build_root" --bind "$SDL3_SRC" --bind "$work" --bind "$prefix" -- \
        sh -c "cmake --build '$work' -j2 && cmake --install '$work'" >"$PORTABLE_DIR/sdl3-build.log"
    rm -rf "$work"
    # What the project's CMake looks for; the stage's own stamp names the options, so that a cache
    # with an SDL3 built without libdecor builds it again.
    touch "$prefix/.built"
}

# --- the kit's Python --------------------------------------------------------------------------

# A plain build of the upstream sources in Debian 11: no tests, no profile runs, no debug
# information, and none of the modules no script of the release uses that take long to compile
# (decimal's C version, the CJK codecs, ctypes; decimal falls back to its Python version). Modules
# that need a library no desktop is sure to have (OpenSSL, libffi, SQLite, Tk...) are simply not
# built, as their headers are absent from the root; zlib travels with the kit (prune_kit.py), and
# libutil is kept out (glibc 2.34 folded it into libc, and the kit may link only to libc's core):
# no os.openpty, os.forkpty or os.login_tty.
python_kit() {
    local work="$PORTABLE_WORK/python" stage="$PORTABLE_WORK/python-stage" kit="$PYTHON_KIT"
    rm -rf "$work" "$stage" "$kit"
    mkdir -p "$work" "$stage"
    in_root "$build_root" --bind "$PYTHON_SRC" --bind "$work" --bind "$stage" -- sh -euc "
        cd '$work'
        '$PYTHON_SRC/configure' --prefix=/kit --without-ensurepip --disable-test-modules \
            --without-static-libpython --with-pkg-config=yes OPT='-DNDEBUG -O2 -Wall' \
            py_cv_module__decimal=n/a py_cv_module__ctypes=n/a py_cv_module__ctypes_test=n/a \
            py_cv_module__multibytecodec=n/a py_cv_module__codecs_cn=n/a \
            py_cv_module__codecs_hk=n/a py_cv_module__codecs_iso2022=n/a \
            py_cv_module__codecs_jp=n/a py_cv_module__codecs_kr=n/a py_cv_module__codecs_tw=n/a \
            py_cv_module_xxlimited=n/a py_cv_module_xxlimited_35=n/a py_cv_module_xxsubtype=n/a \
            ac_cv_lib_util_openpty=no ac_cv_lib_util_forkpty=no \
            ac_cv_search_login_tty=no ac_cv_file__dev_ptmx=no ac_cv_file__dev_ptc=no \
            ac_cv_have_decl_UT_NAMESIZE=no \
            >configure.log
        make -j2 >make.log 2>&1
        # PYTHON_FOR_BUILD=true: the kit carries no compiled caches (prune_kit.py leaves them
        # out), so the install's three compileall passes over the library, which run the built
        # interpreter through it (and ignore its exit status), do nothing.
        make install DESTDIR='$stage' PYTHON_FOR_BUILD=true >install.log 2>&1
    " >"$PORTABLE_DIR/python-build.log" 2>&1 || { tail -n 30 "$PORTABLE_DIR/python-build.log" "$work/make.log" >&2; return 1; }
    python3 "$here/prune_kit.py" "$stage/kit" "$kit" --libraries-from "$build_root"
    rm -rf "$work" "$stage"
}

# Stages that need nothing from each other run side by side, each with its output kept in a log
# until it is done: the desktops (network and disk) from the start, and the kit's Python beside
# SDL3 once the build root is there (each has long stretches on one processor: configure runs,
# links).
background() { # name function: runs the function in the background, its pid in bg_pids
    "$2" >"$PORTABLE_DIR/$1.log" 2>&1 &
    bg_pids+=("$!")
    bg_names+=("$1")
}
desktops() {
    stage bullseye "root bullseye (Debian 11 desktop)" "$PORTABLE_ROOTS/bullseye/.made" root_bullseye
    stage trixie "root trixie (Debian 13 desktop)" "$PORTABLE_ROOTS/trixie/.made" root_trixie
    stage trixie-gnome "root trixie-gnome (Debian 13 with GNOME 48's compositor)" \
        "$PORTABLE_ROOTS/trixie-gnome/.made" root_gnome
}
kit() {
    stage python-source "python3.13 $PYTHON_DEB_VERSION source" "$PYTHON_SRC/.unpacked" python_source
    stage python "the kit's Python, built in Debian 11" "$PYTHON_KIT/.built" python_kit
}
bg_pids=()
bg_names=()
background desktops desktops
stage build-root "root bullseye-build (Debian 11 with its toolchain)" "$build_root/.made" root_build
background kit kit
stage sdl3 "SDL3 built in Debian 11" "$SDL3_PREFIX_BASE/portable/.built-with-libdecor" sdl3_portable
failed=()
for i in "${!bg_pids[@]}"; do
    wait "${bg_pids[$i]}" || failed+=("${bg_names[$i]}")
    cat "$PORTABLE_DIR/${bg_names[$i]}.log"
done
[ "${#failed[@]}" = 0 ] || { echo "setup_portable.sh: failed: ${failed[*]}" >&2; exit 1; }
log "ready: roots in $PORTABLE_ROOTS, the kit's Python in $PYTHON_KIT"

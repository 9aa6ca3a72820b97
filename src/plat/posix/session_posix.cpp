// The session's facts on Linux: the environment, a look at the Wayland compositor's globals, and
// whether libdecor with a plugin that draws frames can be loaded. The libraries are opened at run
// time, as SDL opens them: the launcher runs where either is missing.
#include "plat/session.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace plat {

namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// --- the compositor's globals --------------------------------------------------------------------

// libwayland-client's interface, as far as a look at the registry needs it. Its calls have kept
// these signatures since 1.0, and wl_proxy_marshal_constructor is in every version (Debian 11 has
// 1.18, which lacks the newer wl_proxy_marshal_flags).
struct WlProxy;
struct WlRegistryListener {
    void (*global)(void* data, WlProxy* registry, uint32_t name, const char* interface,
                   uint32_t version);
    void (*globalRemove)(void* data, WlProxy* registry, uint32_t name);
};
using Connect = WlProxy* (*)(const char*);
using Disconnect = void (*)(WlProxy*);
using Roundtrip = int (*)(WlProxy*);
using MarshalConstructor = WlProxy* (*)(WlProxy*, uint32_t, const void*, ...);
using AddListener = int (*)(WlProxy*, void (**)(void), void*);
using Destroy = void (*)(WlProxy*);
const uint32_t kGetRegistry = 1; // wl_display.get_registry

// What the look at the registry gathers.
struct Globals {
    bool serverDecorations = false;
    // libdecor and its plugins draw a frame with these; on a compositor without one of them
    // libdecor reports "missing required globals" and SDL crashed at its start.
    unsigned frameParts = 0;
};
const char* const kFrameParts[] = {"wl_compositor", "wl_subcompositor", "wl_shm", "xdg_wm_base"};
const unsigned kAllFrameParts = (1u << std::size(kFrameParts)) - 1;

void noteGlobal(void* data, WlProxy*, uint32_t, const char* interface, uint32_t) {
    Globals& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, "zxdg_decoration_manager_v1") == 0) globals.serverDecorations = true;
    for (size_t i = 0; i < std::size(kFrameParts); ++i)
        if (std::strcmp(interface, kFrameParts[i]) == 0) globals.frameParts |= 1u << i;
}

void forgetGlobal(void*, WlProxy*, uint32_t) {}

// Connects as SDL will (WAYLAND_DISPLAY, or the compositor's default socket) and reads the
// globals once. A compositor that never answers holds the launcher here as it would hold SDL; the
// start's own time limit covers both.
void lookAtCompositor(SessionFacts& facts, Globals& globals) {
    void* lib = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return;
    auto connect = reinterpret_cast<Connect>(dlsym(lib, "wl_display_connect"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(lib, "wl_display_disconnect"));
    auto roundtrip = reinterpret_cast<Roundtrip>(dlsym(lib, "wl_display_roundtrip"));
    auto marshal = reinterpret_cast<MarshalConstructor>(dlsym(lib, "wl_proxy_marshal_constructor"));
    auto addListener = reinterpret_cast<AddListener>(dlsym(lib, "wl_proxy_add_listener"));
    auto destroy = reinterpret_cast<Destroy>(dlsym(lib, "wl_proxy_destroy"));
    const void* registryInterface = dlsym(lib, "wl_registry_interface");
    WlProxy* display =
        connect && disconnect && roundtrip && marshal && addListener && destroy && registryInterface
            ? connect(nullptr)
            : nullptr;
    if (display) {
        facts.wayland = true;
        static const WlRegistryListener listener = {noteGlobal, forgetGlobal};
        WlProxy* registry = marshal(display, kGetRegistry, registryInterface, nullptr);
        if (registry) {
            addListener(
                registry,
                reinterpret_cast<void (**)(void)>(const_cast<WlRegistryListener*>(&listener)),
                &globals);
            if (roundtrip(display) < 0) facts.wayland = false; // it went away while asked
            destroy(registry);
        }
        disconnect(display);
    }
    dlclose(lib);
}

// --- libdecor ------------------------------------------------------------------------------------

bool hasPlugin(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = readdir(dir)) {
        const size_t n = std::strlen(e->d_name);
        if (n > 3 && std::strcmp(e->d_name + n - 3, ".so") == 0) found = true;
    }
    closedir(dir);
    return found;
}

// libdecor draws nothing without a plugin (its fallback only keeps the window going). Its plugins
// live in LIBDECOR_PLUGIN_DIR when set, else in libdecor/plugins-1 beside the library itself.
bool libdecorDraws() {
    void* lib = dlopen("libdecor-0.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return false;
    std::string folder;
    if (envSet("LIBDECOR_PLUGIN_DIR")) {
        folder = std::getenv("LIBDECOR_PLUGIN_DIR");
    } else {
        Dl_info info{};
        void* symbol = dlsym(lib, "libdecor_new");
        if (symbol && dladdr(symbol, &info) && info.dli_fname) {
            folder = info.dli_fname;
            folder = folder.substr(0, folder.find_last_of('/') + 1) + "libdecor/plugins-1";
        }
    }
    const bool draws = !folder.empty() && hasPlugin(folder);
    dlclose(lib);
    return draws;
}

// --- a lost connection ---------------------------------------------------------------------------

const char* lostWords = nullptr;

// Xlib calls it when the connection is gone, and ends the process itself should it return.
int xConnectionLost(void*) {
    if (lostWords) {
        const ssize_t ignored = write(2, lostWords, std::strlen(lostWords));
        (void)ignored;
    }
    _exit(1);
}

} // namespace

void watchWindowSystem(const char* lostMessage) {
    lostWords = lostMessage;
    // SDL has opened libX11 if it took X11; nothing to watch otherwise.
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;
    using Handler = int (*)(void*);
    using SetHandler = Handler (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(x11, "XSetIOErrorHandler")))
        set(xConnectionLost);
    dlclose(x11);
}

bool waylandConnectionBroken(void* waylandDisplay) {
    if (!waylandDisplay) return false;
    void* lib = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return false;
    using GetError = int (*)(void*);
    auto getError = reinterpret_cast<GetError>(dlsym(lib, "wl_display_get_error"));
    const bool broken = getError && getError(waylandDisplay) != 0;
    dlclose(lib);
    return broken;
}

SessionFacts readSession() {
    SessionFacts facts;
    facts.driverSet = envSet("SDL_VIDEO_DRIVER");
    facts.x11 = envSet("DISPLAY");
    // Only a session that names a Wayland compositor is looked at: an X11 session may still have
    // one running somewhere, which SDL would not take either.
    if (facts.driverSet || !envSet("WAYLAND_DISPLAY")) return facts;
    Globals globals;
    lookAtCompositor(facts, globals);
    facts.serverDecorations = globals.serverDecorations;
    if (facts.wayland && globals.frameParts == kAllFrameParts) facts.libdecor = libdecorDraws();
    return facts;
}

} // namespace plat

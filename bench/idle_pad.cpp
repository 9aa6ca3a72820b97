// The launcher with an SDL virtual gamepad whose left stick never rests: it wanders inside the dead
// zone, the way a worn stick's noise does, so that the benchmark can take the idle window's share
// of a core with a pad attached. Run with --selftest (any file): the script attaches the pad and
// sets it wandering, then the launcher is left alone.
#include "app/app.h"
#include "selftest/selftest.h"
#include "support/virtual_pad.h"

#include <SDL3/SDL.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

VirtualPad pad;
std::atomic<bool> wandering{false};
std::thread wanderer;

// A hundred small moves a second, all well inside Dear ImGui's dead zone (8000 of 32767).
void wander() {
    for (int i = 0; wandering.load(); ++i) {
        SDL_SetJoystickVirtualAxis(pad.joystick, SDL_GAMEPAD_AXIS_LEFTX,
                                   Sint16((i * 977) % 3001 - 1500));
        SDL_SetJoystickVirtualAxis(pad.joystick, SDL_GAMEPAD_AXIS_LEFTY,
                                   Sint16((i * 619) % 2001 - 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The wanderer ends before the window does, on the same thread that will shut SDL down.
bool SDLCALL stopOnQuit(void*, SDL_Event* e) {
    if (e->type == SDL_EVENT_QUIT && wandering.exchange(false) && wanderer.joinable())
        wanderer.join();
    return true;
}

void idleWithPad(Selftest& st) {
    // Another window may hold the keyboard focus on the benchmark's X server.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    st.steps.push_back({"attach the pad", [&st](App& app, double elapsed) {
                            if (elapsed == 0) {
                                std::string error;
                                if (!pad.attach(error)) {
                                    st.log("FAIL no virtual gamepad: %s", error);
                                    app.quitNow = true;
                                }
                                return false;
                            }
                            return (ImGui::GetIO().BackendFlags & ImGuiBackendFlags_HasGamepad) !=
                                   0;
                        }});
    st.steps.push_back(Selftest::instant("wander", [&st](App&) {
        SDL_AddEventWatch(stopOnQuit, nullptr);
        wandering = true;
        wanderer = std::thread(wander);
        st.note("the pad's stick wanders");
    }));
}

const bool registered = [] {
    Selftest::testScript = idleWithPad;
    return true;
}();

} // namespace

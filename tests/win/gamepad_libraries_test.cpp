// The gamepad library SDL loads stays loaded after SDL frees it: under Wine, XInput's own reading
// thread could run on in the unmapped library and crash the launcher when its gamepads stopped.
#include "plat/desktop.h"

#include <gtest/gtest.h>
#include <windows.h>

TEST(GamepadLibraries, XInputStaysLoadedAfterItsLastFree) {
    ASSERT_EQ(GetModuleHandleW(L"XInput1_4.dll"), nullptr) << "loaded before the test";
    HMODULE loaded = LoadLibraryW(L"XInput1_4.dll");
    if (!loaded) GTEST_SKIP() << "no XInput1_4.dll on this system";
    // What SDL does: load, and free again when its gamepads stop.
    plat::keepGamepadLibraries();
    ASSERT_TRUE(FreeLibrary(loaded));
    EXPECT_EQ(GetModuleHandleW(L"XInput1_4.dll"), loaded);
}

TEST(GamepadLibraries, NothingIsLoadedThatSdlDidNotLoad) {
    ASSERT_EQ(GetModuleHandleW(L"XInput9_1_0.dll"), nullptr);
    plat::keepGamepadLibraries();
    EXPECT_EQ(GetModuleHandleW(L"XInput9_1_0.dll"), nullptr);
}

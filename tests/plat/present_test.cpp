// Which drivers draw through the kept frame and show it by regions, from the names they give.
#include "plat/present.h"

#include <gtest/gtest.h>

namespace {

const char* const kGlx = "GLX_ARB_create_context GLX_EXT_visual_info GLX_MESA_copy_sub_buffer "
                         "GLX_SGI_make_current_read";
const char* const kGlxWithoutCopy = "GLX_ARB_create_context GLX_EXT_visual_info";

TEST(PlatPresent, KeptFramesAndRegionsOnlyOnSoftwareRasterisers) {
    struct Case {
        const char* renderer;
        const char* extensions;
        bool software, regions;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", kGlx, true, true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", kGlxWithoutCopy, true, false},
        {"softpipe", kGlx, true, true},
        {"llvmpipe (LLVM 19.1.7, 128 bits)", "", true, false},
        // Cards whose drivers name LLVM or a copy extension of their own.
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", kGlx,
         false, false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", kGlx, false, false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", kGlx, false, false},
        {"SVGA3D; build: RELEASE;  LLVM;", kGlx, false, false},
        {"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits) (MESA_LLVMPIPE))", kGlx, false, false},
        // A name that only contains a software rasteriser's, and an extension that only starts
        // like the copy.
        {"virgl (llvmpipe)", kGlx, false, false},
        {"llvmpipe", "GLX_MESA_copy_sub_buffer_v2", true, false},
        {"", kGlx, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::softwareRasteriser(c.renderer), c.software) << c.renderer;
        EXPECT_EQ(plat::regionPresentsFor(c.renderer, c.extensions), c.regions)
            << c.renderer << " with " << c.extensions;
    }
}

} // namespace

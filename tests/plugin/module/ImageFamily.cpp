// The image object.
#include "PluginCheck.h"
#include "hux/Image.h"

PLUGIN_FAMILY(Image) {
    const char bytes[] = "not a picture at all";
    EXPECT_TRUE(Image::CreateFromMemory(bytes, sizeof bytes, nullptr, 9) == nullptr);
    EXPECT_TRUE(Image::GetLastError() == ImageError::kUnsupported);
    EXPECT_TRUE(Image::CreateFromFile("flash0:/module/missing.png", nullptr, 0, 0, 0) == nullptr);
    EXPECT_TRUE(Image::GetLastError() == ImageError::kOpen);
}

// The settings tab's page list images: the program's "PNG" resources and the image pack's
// "PACIco", as the build makes them.
#include <cstddef>
#include <string>
#include <gtest/gtest.h>
#include "common/files.h"
#include "common/image_load.h"
#include "common/image_types.h"
#include "common/string_map.h"

namespace {

// White glyphs on a clear ground, 16 by 16.
void ExpectGlyph(const DecodedImage& image, const std::string& what)
{
    EXPECT_EQ(image.width, 16) << what;
    EXPECT_EQ(image.height, 16) << what;
    int clear = 0, solid = 0;
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        if (image.rgba[i + 3] == 0) {
            ++clear;
            continue;
        }
        ++solid;
        EXPECT_EQ(image.rgba[i], 255) << what;
        EXPECT_EQ(image.rgba[i + 1], 255) << what;
        EXPECT_EQ(image.rgba[i + 2], 255) << what;
    }
    EXPECT_GT(clear, 0) << what;
    EXPECT_GT(solid, 0) << what;
}

}  // namespace

TEST(SettingsIcons, PageImagesAreResourcesAndThePackHoldsTheSplitRulesImage)
{
    for (int id : {364, 168, 378, 376, 366, 205, 139}) {
        DecodedImage image;
        ASSERT_TRUE(LoadImageResource(id, kImageTypePng, nullptr, image)) << id;
        ExpectGlyph(image, std::to_string(id));
    }
    // Read as the start-up loader reads "data\imgstr.bin" beside the program.
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(CORVO_IMAGE_PACK, bytes)) << CORVO_IMAGE_PACK;
    BinaryStringMap pack;
    pack.ReadStringMap(bytes);
    auto found = pack.map.find("PACIco");
    ASSERT_NE(found, pack.map.end());
    // The pack holds each image as hexadecimal text, as the icon textures decode it.
    DecodedImage image;
    ASSERT_TRUE(DecodeTextureSource(nullptr, found->second, nullptr, 0, image));
    ExpectGlyph(image, "PACIco");
}

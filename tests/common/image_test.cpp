/*
 * Follows images from file names, hexadecimal text and raw bytes to decoded RGBA pixels. The input
 * is built in memory: Pattern and EncodePng make PNG data, while BitmapFrame, SolidFrame and
 * BuildIcon make icon files. Sources and frames are given different widths, so the width of the
 * result tells which one was used. The fixture at the end writes such data to a scratch folder for
 * the tests that need paths.
 */
#include <gtest/gtest.h>

#include "common/icon_file.h"
#include "common/image_decode.h"
#include "common/image_load.h"
#include "common/image_types.h"
#include "tests/common/icon_builder.h"
#include "tests/support/test_paths.h"

namespace {

// Fills the channels by different formulas, so that swapped channels show up; pixel 1 is 40, 254,
// 7, 255. Alpha alternates between 128 and 255, which would also expose a decoder that drops it.
// The casts wrap at 256: the red of pixel 7 is 280 - 256 = 24.
DecodedImage Pattern(int width, int height) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        image.rgba.push_back((unsigned char)(i * 40));
        image.rgba.push_back((unsigned char)(255 - i));
        image.rgba.push_back((unsigned char)(i * 7));
        image.rgba.push_back((unsigned char)(i % 2 ? 255 : 128));
    }
    return image;
}

// Pixels are stored row by row from the top, four bytes each: in an image 2 wide, (1,0) starts at
// byte 4 and (0,1) at byte 8. The position must lie inside the image, as nothing checks it.
std::vector<unsigned char> Pixel(const DecodedImage& image, int x, int y) {
    auto at = image.rgba.begin() + (std::size_t(y) * image.width + x) * 4;
    return std::vector<unsigned char>(at, at + 4);
}

using Rgba = std::vector<unsigned char>;

TEST(ImageTypes, ExtensionsAndResourceNames) {
    // The result says whether the name has a dot. An extension that is not known, or is written in
    // capitals, still gives true, with type 0. In "a.b.ico" the last dot counts.
    struct Case { const char* name; bool known; int type; } cases[] = {
        {"a.bmp", true, 1},   {"a.gif", true, 2},  {"a.jpg", true, 3},   {"a.jpeg", true, 3},
        {"a.png", true, 4},   {"a.b.ico", true, 5}, {"a.wbmp", true, 9}, {"a.wmf", true, 10},
        {"a.emf", true, 10},  {"logo.PNG", true, 0}, {"a.tga", true, 0}, {"a.", true, 0},
        {"noextension", false, 77},
    };
    for (const Case& c : cases) {
        // 77 is no type in use here, so it shows that a name without an extension leaves the
        // variable alone.
        int type = 77;
        EXPECT_EQ(ImageTypeFromExtension(c.name, type), c.known) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // Type 0 has a name of its own; numbers without one give an empty text and not a null pointer.
    struct Name { int type; const char* name; } names[] = {
        {0, "PGX"}, {1, "BMP"}, {2, "GIF"}, {3, "JPG"}, {4, "PNG"}, {5, "ICO"}, {9, "WBMP"},
        {10, "WMF"}, {8, ""}, {6, ""}, {-1, ""},
    };
    for (const Name& n : names) EXPECT_STREQ(ImageTypeResourceName(n.type), n.name) << n.type;
}

TEST(ImageTypes, HexadecimalTexts) {
    const unsigned char bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
    EXPECT_EQ(BytesToHex(bytes, 4), "000FA5FF");
    EXPECT_EQ(BytesToHex(bytes, 0), "");
    // Characters are taken in pairs, and one bad character spoils its pair: "4g" gives 0, not 4.
    // Results containing a zero byte need the explicit length, or the expected string would end
    // there.
    struct Case { const char* text; std::string bytes; } cases[] = {
        {"000FA5FF", std::string("\x00\x0F\xA5\xFF", 4)},
        {"a5ff", "\xA5\xFF"},
        {"ABC", std::string("\xAB\x0C", 2)},  // a last single character is one byte of 0 to 15
        {"zz41", std::string("\x00\x41", 2)}, // a pair that is not hexadecimal gives 0
        {"4g", std::string("\x00", 1)},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(HexToBytes(c.text), c.bytes) << c.text;
}

TEST(ImageDecode, PngRoundTripAndBadBytes) {
    DecodedImage source = Pattern(3, 2);
    std::string png = EncodePng(source);
    ASSERT_FALSE(png.empty());
    DecodedImage decoded;
    ASSERT_TRUE(DecodeImageBytes(png, decoded));
    EXPECT_EQ(decoded.width, 3);
    EXPECT_EQ(decoded.height, 2);
    // Equal bytes show that the round trip is lossless, half-transparent pixels included.
    EXPECT_EQ(decoded.rgba, source.rgba);

    // An image without pixels cannot be encoded; the empty string is the sign of failure.
    EXPECT_EQ(EncodePng(DecodedImage()), "");
    DecodedImage untouched = Pattern(1, 1);
    // The last sample is the first half of a valid PNG, so its signature is right and the failure
    // has to come from the data that is cut off.
    for (const std::string& bad : {std::string(), std::string("not an image"), png.substr(0, png.size() / 2)}) {
        EXPECT_FALSE(DecodeImageBytes(bad, untouched));
        // A failed decode must not change the caller's image.
        EXPECT_EQ(untouched.width, 1);
    }
}

TEST(IconFile, BitmapDepthsColoursAndMasks) {
    // Colours are written 0xRRGGBB, so index 1 is red, 2 green and 3 blue.
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    const std::vector<bool> mask = {false, true, false, false};  // pixel (1,0) transparent
    // The three colours belong to the pixels (0,0), (1,0) and (0,1). A masked pixel keeps its
    // colour and gets alpha 0. In a 32-bit frame one alpha above 0 is enough to make the mask
    // count for nothing: (1,0) stays at FF although it is masked. If all alphas are 0, the mask
    // decides. `colours` is the palette size stored in the frame, 4 and not 16 for the 4-bit case,
    // and 0 without a palette.
    struct Case {
        const char* what;
        std::string frame;
        Rgba first, second, third;
        int colours;
    } cases[] = {
        {"1 bit", BitmapFrame(2, 2, 1, {0x000000, 0xFFFFFF}, {1, 0, 0, 1}, mask),
         {255, 255, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 255}, 2},
        {"4 bit", BitmapFrame(2, 2, 4, palette, {1, 2, 3, 0}, mask),
         {255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 255}, 4},
        {"8 bit", BitmapFrame(2, 2, 8, palette, {3, 1, 2, 0}, mask),
         {0, 0, 255, 255}, {255, 0, 0, 0}, {0, 255, 0, 255}, 4},
        {"16 bit", BitmapFrame(2, 2, 16, {}, {0x7C00, 0x03E0, 0x001F, 0}, mask),
         {255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 255}, 0},
        {"24 bit", BitmapFrame(2, 2, 24, {}, {0x102030, 0x405060, 0x708090, 0}, mask),
         {0x10, 0x20, 0x30, 255}, {0x40, 0x50, 0x60, 0}, {0x70, 0x80, 0x90, 255}, 0},
        {"32 bit keeps its alpha", BitmapFrame(2, 2, 32, {}, {0x80102030, 0xFF405060, 0x00708090, 0}, mask),
         {0x10, 0x20, 0x30, 0x80}, {0x40, 0x50, 0x60, 0xFF}, {0x70, 0x80, 0x90, 0}, 0},
        {"32 bit without alpha uses the mask", BitmapFrame(2, 2, 32, {}, {0x102030, 0x405060, 0x708090, 0}, mask),
         {0x10, 0x20, 0x30, 255}, {0x40, 0x50, 0x60, 0}, {0x70, 0x80, 0x90, 255}, 0},
        {"no mask is opaque", BitmapFrame(2, 2, 24, {}, {0x102030, 0x405060, 0x708090, 0}, {}, false),
         {0x10, 0x20, 0x30, 255}, {0x40, 0x50, 0x60, 255}, {0x70, 0x80, 0x90, 255}, 0},
    };
    for (const Case& c : cases) {
        // Adds the name of the case to any failure in this round of the loop.
        SCOPED_TRACE(c.what);
        DecodedImage image;
        ASSERT_TRUE(DecodeIconBytes(BuildIcon({{2, 2, c.frame}}), image));
        EXPECT_EQ(image.width, 2);
        EXPECT_EQ(image.height, 2);
        EXPECT_EQ(image.colorCount, c.colours);
        EXPECT_EQ(Pixel(image, 0, 0), c.first);
        EXPECT_EQ(Pixel(image, 1, 0), c.second);
        EXPECT_EQ(Pixel(image, 0, 1), c.third);
    }
}

TEST(IconFile, FrameChoice) {
    const std::string png48 = EncodePng(Pattern(48, 48));
    // The frame holds 256 palette colours although its pixels use one entry. That count is what
    // lets it win over a true-colour frame twice as wide.
    const std::string paletted16 = BitmapFrame(16, 16, 8, std::vector<std::uint32_t>(256, 0x123456),
                                               std::vector<std::uint32_t>(256, 7));
    // `chosen` is the index in the order of the directory. In the last case the directory promises
    // 64 by 64, so going by it alone would pick a frame that cannot be decoded.
    struct Case { const char* what; std::vector<IconFrameData> frames; int chosen; int width; } cases[] = {
        {"widest true-colour frame",
         {{16, 16, SolidFrame(16, 0xFF0000FF)}, {32, 32, SolidFrame(32, 0xFF00FF00)}, {48, 48, SolidFrame(48, 0xFFFF0000)}},
         2, 48},
        {"order does not matter",
         {{48, 48, SolidFrame(48, 0xFFFF0000)}, {16, 16, SolidFrame(16, 0xFF0000FF)}}, 0, 48},
        {"PNG frames count", {{16, 16, SolidFrame(16, 0xFF0000FF)}, {48, 48, png48}}, 1, 48},
        {"more palette colours win over width",
         {{32, 32, SolidFrame(32, 0xFF00FF00)}, {16, 16, paletted16}}, 1, 16},
        {"a damaged frame is passed over",
         {{16, 16, SolidFrame(16, 0xFF0000FF)}, {64, 64, "garbage bytes here, no bitmap at all"}}, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string icon = BuildIcon(c.frames);
        std::vector<IconFrameInfo> frames;
        ASSERT_TRUE(ParseIconDirectory(icon, frames));
        // The choice is checked on its own first; the width below then shows that DecodeIconBytes
        // decodes that same frame.
        EXPECT_EQ(ChooseIconFrame(icon, frames), c.chosen);
        DecodedImage image;
        ASSERT_TRUE(DecodeIconBytes(icon, image));
        EXPECT_EQ(image.width, c.width);
    }
}

TEST(IconFile, DamagedIconsFailWithoutReadingPastTheirEnd) {
    const std::string good = BuildIcon({{16, 16, SolidFrame(16, 0xFF0000FF)}, {32, 32, SolidFrame(32, 0xFF00FF00)}});
    // The complete icon has 38 + 1128 + 4264 = 5430 bytes. From 1166 bytes on the first frame is
    // whole, yet even the last cut at 5425 must fail, because the second frame runs past the end.
    for (std::size_t length = 0; length < good.size(); length += 5) {
        DecodedImage image;
        std::string cut = good.substr(0, length);
        EXPECT_FALSE(DecodeIconBytes(cut, image)) << length;  // the directory names bytes that are gone
    }
    std::string huge = good;
    // The directory takes 6 + 2 * 16 bytes, and the width is stored in bytes 4 to 7 of the bitmap
    // header, lowest byte first. Changing byte 7 turns 16 into 0x7F000010.
    huge[6 + 32 + 7] = 0x7F;  // first frame's bitmap width becomes enormous
    DecodedImage image;
    ASSERT_TRUE(DecodeIconBytes(huge, image));
    EXPECT_EQ(image.width, 32);  // the damaged frame is passed over
    std::vector<IconFrameInfo> frames;
    // The header is three 16-bit numbers: a zero, the kind and the number of frames. This one has
    // kind 1 and no frames, the next one kind 7 and one frame.
    EXPECT_FALSE(ParseIconDirectory(std::string("\0\0\1\0\0\0", 6), frames));  // no frames
    EXPECT_FALSE(ParseIconDirectory(std::string("\0\0\7\0\1\0", 6), frames));  // wrong kind
}

// Gives the file tests a fresh folder with two kinds of content: an icon with frames 16 and 32
// wide, and a PNG 4 wide.
class ImageFilesTest : public ::testing::Test {
protected:
    // Runs before each test of the fixture; if an ASSERT fails here, googletest does not run the
    // test body.
    void SetUp() override {
        icon = BuildIcon({{16, 16, SolidFrame(16, 0xFF0000FF)}, {32, 32, SolidFrame(32, 0xFF00FF00)}});
        png = EncodePng(Pattern(4, 3));
        ASSERT_TRUE(WriteWholeFile(folder.File("a.ico"), icon));
        // Where file names ignore case this writes the same file again with the same bytes, so
        // both spellings can be opened on either kind of file system.
        ASSERT_TRUE(WriteWholeFile(folder.File("a.ICO"), icon));
        ASSERT_TRUE(WriteWholeFile(folder.File("logo.PNG"), png));
        // PNG data under an icon name, for the case in which content and extension disagree.
        ASSERT_TRUE(WriteWholeFile(folder.File("png.ico"), png));
    }
    std::string icon, png;
    ScratchFolder folder{"image_files"};
};

TEST_F(ImageFilesTest, LoadImageFileByExtensionAndContent) {
    // 32 is the wider icon frame. A file that cannot be loaded leaves the width at its initial 0.
    struct Case { const char* file; bool ok; int width; } cases[] = {
        {"a.ico", true, 32}, {"a.ICO", true, 32}, {"logo.PNG", true, 4}, {"missing.png", false, 0},
    };
    for (const Case& c : cases) {
        DecodedImage image;
        EXPECT_EQ(LoadImageFile(folder.File(c.file), image), c.ok) << c.file;
        EXPECT_EQ(image.width, c.width) << c.file;
    }
}

TEST_F(ImageFilesTest, TextureSourcesInTheirOrder) {
    const std::string pngHex = BytesToHex(reinterpret_cast<const unsigned char*>(png.data()), png.size());
    const auto* memory = reinterpret_cast<const unsigned char*>(png.data());
    // Width 4 means that the PNG was used and 32 the icon. The first case also offers an icon path
    // and useless hexadecimal text, and memory still wins. Text that is not empty settles the
    // matter: if it cannot be decoded, the call fails although the path is good.
    struct Case {
        const char* what;
        std::string path;
        std::string hex;
        bool withMemory;
        bool ok;
        int width;
    } cases[] = {
        {"memory first", folder.File("a.ico"), "00", true, true, 4},
        {"then the hexadecimal text", folder.File("a.ico"), pngHex, false, true, 4},
        {"bad hexadecimal text does not fall back to the path", folder.File("a.ico"), "0102", false, false, 0},
        {"icon path", folder.File("a.ico"), "", false, true, 32},
        {"upper-case .ICO is no icon path and the decoder refuses it", folder.File("a.ICO"), "", false, false, 0},
        {"an icon-named PNG loads by content", folder.File("png.ico"), "", false, true, 4},
        {"image path", folder.File("logo.PNG"), "", false, true, 4},
        {"missing file", folder.File("none.png"), "", false, false, 0},
    };
    for (const Case& c : cases) {
        DecodedImage image;
        EXPECT_EQ(DecodeTextureSource(c.path.c_str(), c.hex, c.withMemory ? memory : nullptr,
                                      c.withMemory ? png.size() : 0, image), c.ok) << c.what;
        EXPECT_EQ(image.width, c.width) << c.what;
    }
    DecodedImage image;
    // With no source at all, and a null path, the call has to report failure.
    EXPECT_FALSE(DecodeTextureSource(nullptr, "", nullptr, 0, image));
}

TEST_F(ImageFilesTest, IconToPngHexEncodesTheChosenFrame) {
    std::string hex = IconToPngHex(folder.File("a.ico"));
    ASSERT_GT(hex.size(), 11u);
    DecodedImage image;
    // Decoding the text again proves that it holds a complete PNG.
    ASSERT_TRUE(DecodeImageBytes(HexToBytes(hex), image));
    EXPECT_EQ(image.width, 32);
    // The frame has one colour, so any pixel would do: 0xFF00FF00, alpha first, becomes 0, 255, 0,
    // 255 with alpha last.
    EXPECT_EQ(Pixel(image, 5, 5), (Rgba{0, 255, 0, 255}));
    // A file that is not an icon and one that does not exist both give an empty text.
    EXPECT_EQ(IconToPngHex(folder.File("logo.PNG")), "");
    EXPECT_EQ(IconToPngHex(folder.File("missing.ico")), "");
}

}  // namespace

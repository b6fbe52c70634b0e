/*
 * Follows images from pixels in memory to the Windows objects made of them: Direct3D 11 shader
 * resource views and icon handles. Solid supplies the pixels and EncodePng the PNG bytes, which
 * reach the loaders directly, through a file, as hex text in an image pack or as a module's
 * resource. The fixture creates a device for each texture test and skips the test when there is
 * none; the icon and resource tests run without one. Results are judged by querying the finished
 * object, and COM and GDI references obtained on the way are given back by hand.
 */
#include "common/texture_upload.h"

#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include "common/icon_handle.h"
#include "common/icon_texture_cache.h"
#include "common/image_load.h"
#include "common/image_types.h"
#include "tests/common/icon_builder.h"
#include "tests/support/test_paths.h"

namespace {

// Builds rows of equal RGBA pixels, four bytes each with no padding between rows. Red, green and
// blue differ so that swapped channels would show in a read-back.
DecodedImage Solid(int width, int height, unsigned char alpha) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {10, 20, 30, alpha});
    return image;
}

class TextureUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        const UINT flags = D3D11_CREATE_DEVICE_BGRA_SUPPORT;
        // WARP renders in software, so the tests can run without a usable graphics card; hardware
        // is tried only when WARP fails.
        for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_HARDWARE}) {
            if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, flags, nullptr, 0, D3D11_SDK_VERSION,
                                            &device, nullptr, nullptr)))
                break;
            device = nullptr;
        }
        if (!device) GTEST_SKIP() << "no Direct3D 11 device can be created here (WARP or hardware)";
    }
    // This runs even after SetUp has skipped the test, so the device can still be null.
    void TearDown() override {
        if (device) device->Release();
    }
    // GetResource and QueryInterface each add a reference, and both are released here. The
    // description is a plain copy, and the view itself stays with the caller.
    static D3D11_TEXTURE2D_DESC DescriptionOf(ID3D11ShaderResourceView* view) {
        ID3D11Resource* resource = nullptr;
        view->GetResource(&resource);
        ID3D11Texture2D* texture = nullptr;
        resource->QueryInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&texture));
        D3D11_TEXTURE2D_DESC desc = {};
        texture->GetDesc(&desc);
        texture->Release();
        resource->Release();
        return desc;
    }
    ID3D11Device* device = nullptr;
    ScratchFolder folder{"texture_upload"};
};

TEST_F(TextureUploadTest, UploadsDecodedPixelsAsAShaderResource) {
    const std::string png = EncodePng(Solid(5, 3, 255));
    ID3D11ShaderResourceView* view = nullptr;
    int width = 0, height = 0;
    // With no path and an empty second argument, the picture comes from the PNG bytes passed last.
    ASSERT_TRUE(LoadTexture(nullptr, "", &view, &width, &height, device,
                            reinterpret_cast<const unsigned char*>(png.data()), png.size()));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
    D3D11_TEXTURE2D_DESC desc = DescriptionOf(view);
    EXPECT_EQ(desc.Width, 5u);
    EXPECT_EQ(desc.Height, 3u);
    EXPECT_EQ(desc.MipLevels, 1u);
    EXPECT_EQ(desc.ArraySize, 1u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_SHADER_RESOURCE));
    EXPECT_EQ(desc.CPUAccessFlags, 0u);

    // The pixels arrived: read them back through a staging copy.
    desc.Usage = D3D11_USAGE_STAGING;
    // A staging texture may have no bind flags and needs CPU read access to be mapped. Size and
    // format stay as they were, because CopyResource needs them to match the source.
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    ASSERT_TRUE(SUCCEEDED(device->CreateTexture2D(&desc, nullptr, &staging)));
    ID3D11Resource* source = nullptr;
    view->GetResource(&source);
    ID3D11DeviceContext* context = nullptr;
    device->GetImmediateContext(&context);
    context->CopyResource(staging, source);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    ASSERT_TRUE(SUCCEEDED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped)));
    // The driver may pad rows beyond the 5 * 4 = 20 bytes of pixels, so rows are stepped by
    // RowPitch. Row 2 at byte 16 is the fifth pixel, the bottom right corner, which would be wrong
    // if the upload had used a wrong pitch.
    const auto* row = static_cast<const unsigned char*>(mapped.pData) + 2 * mapped.RowPitch;
    EXPECT_EQ(std::vector<unsigned char>(row + 16, row + 20), (std::vector<unsigned char>{10, 20, 30, 255}));
    context->Unmap(staging, 0);
    context->Release();
    source->Release();
    staging->Release();
    view->Release();
}

TEST_F(TextureUploadTest, FailuresLeaveTheOutputsUnchanged) {
    const std::string png = EncodePng(Solid(4, 4, 255));
    // This address is only compared, never followed. Being non-null, it tells an untouched output
    // from one that was set to null.
    auto* sentinel = reinterpret_cast<ID3D11ShaderResourceView*>(0x1234);
    ID3D11ShaderResourceView* view = sentinel;
    int width = -7, height = -7;
    // Undecodable bytes, and a good image without a device.
    EXPECT_FALSE(LoadTexture(nullptr, "0102", &view, &width, &height, device));
    EXPECT_FALSE(LoadTexture(nullptr, "", &view, &width, &height, nullptr,
                             reinterpret_cast<const unsigned char*>(png.data()), png.size()));
    EXPECT_FALSE(LoadTexture(folder.File("missing.png").c_str(), "", &view, &width, &height, device));
    EXPECT_EQ(view, sentinel);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -7);
}

TEST_F(TextureUploadTest, ResourceTexturesNeedSixteenPixels) {
    // Both images are 20 pixels high, so the width alone decides: 15 is refused and 16 accepted.
    ASSERT_TRUE(WriteWholeFile(folder.File("narrow.png"), EncodePng(Solid(15, 20, 255))));
    ASSERT_TRUE(WriteWholeFile(folder.File("wide.png"), EncodePng(Solid(16, 20, 255))));
    EXPECT_EQ(LoadResourceTexture(0, kImageTypePng, device, folder.File("narrow.png").c_str()), nullptr);
    ID3D11ShaderResourceView* view =
        LoadResourceTexture(0, kImageTypePng, device, folder.File("wide.png").c_str());
    ASSERT_NE(view, nullptr);
    view->Release();
    // The test program has no resources of its own.
    EXPECT_EQ(LoadResourceTexture(4242, kImageTypePng, device), nullptr);
}

TEST_F(TextureUploadTest, IconCacheLoadsOncePerKeyAndRetriesFailures) {
    BinaryStringMap pack;
    const std::string png = EncodePng(Solid(16, 16, 255));
    // The pack holds each file as hex text, not as raw bytes.
    pack.map["tab.png"] = BytesToHex(reinterpret_cast<const unsigned char*>(png.data()), png.size());
    IconTextureCache cache;
    ID3D11ShaderResourceView* first = cache.Get(1, "tab.png", &pack, device);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.Get(1, "tab.png", &pack, device), first);   // same window: from the cache
    // The identifier is part of the key: the same name under another number gets a texture of its
    // own.
    ID3D11ShaderResourceView* other = cache.Get(2, "tab.png", &pack, device);
    EXPECT_NE(other, nullptr);                                   // another window's identifier
    EXPECT_NE(other, first);
    EXPECT_EQ(cache.Get(3, ".png", &pack, device), nullptr);

    // A name found nowhere fails, and is tried again once its file exists.
    const std::string file = folder.File("late.png");
    EXPECT_EQ(cache.Get(4, file, &pack, device), nullptr);
    ASSERT_TRUE(WriteWholeFile(file, png));
    // The pack has no entry under this name, so the texture can only come from the file just
    // written.
    EXPECT_NE(cache.Get(4, file, &pack, device), nullptr);
    EXPECT_NE(cache.Get(5, file, nullptr, device), nullptr);    // no image pack loaded yet
}

TEST(IconHandle, MadeFromPixelsWithTheirTransparency) {
    for (bool transparent : {true, false}) {
        SCOPED_TRACE(transparent ? "transparent" : "opaque");
        // The pixels all have alpha 0, so only the flag can make a difference: true lets them
        // vanish, false draws them solid in spite of their alpha.
        HICON icon = CreateIconFromImage(Solid(24, 24, 0), transparent);
        ASSERT_NE(icon, nullptr);
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP colour = {};
        // GetIconInfo creates new copies of both bitmaps for the caller, so each turn of the loop
        // has to delete them besides destroying the icon.
        ASSERT_TRUE(info.hbmColor && GetObjectA(info.hbmColor, sizeof colour, &colour));
        EXPECT_EQ(colour.bmWidth, 24);
        EXPECT_EQ(colour.bmHeight, 24);
        // The mask's first bit says whether the top-left pixel shows.
        HDC dc = CreateCompatibleDC(nullptr);
        // GetPixel reads through a device context, so the mask is selected into one. The old
        // bitmap goes back before the context is deleted, because a bitmap that is still selected
        // cannot be deleted.
        HGDIOBJ old = SelectObject(dc, info.hbmMask);
        COLORREF maskPixel = GetPixel(dc, 0, 0);
        SelectObject(dc, old);
        DeleteDC(dc);
        // A white mask pixel keeps the background and a black one lets the icon cover it, so white
        // means transparent.
        EXPECT_EQ(maskPixel == RGB(255, 255, 255), transparent);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    // An image without pixels gives no icon.
    EXPECT_EQ(CreateIconFromImage(DecodedImage(), true), nullptr);
    EXPECT_EQ(IconFromPngResource(4242, nullptr), nullptr);  // no such resource
    EXPECT_EQ(LoadProgramIcon(108), nullptr);                // the test program has no icon
}

TEST(ImageResources, ReadFromAModulesResources) {
    // A copy of this program with two image resources added, loaded as data.
    ScratchFolder folder("image_resources");
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string copy = folder.File("resources.exe");
    // Windows does not let the file of a running program be written, so the resources go into a
    // copy.
    ASSERT_TRUE(CopyFileA(self, copy.c_str(), FALSE));
    std::string png = EncodePng(Solid(20, 10, 255));
    // The icon holds frames of 16 and 32 pixels; the width of 32 expected below shows that the
    // larger one is chosen.
    std::string icon = BuildIcon({{16, 16, SolidFrame(16, 0xFF0000FF)}, {32, 32, SolidFrame(32, 0xFF00FF00)}});
    HANDLE update = BeginUpdateResourceA(copy.c_str(), FALSE);
    if (!update) GTEST_SKIP() << "resources cannot be added to a program here";
    ASSERT_TRUE(UpdateResourceA(update, "PNG", MAKEINTRESOURCEA(200), 0, &png[0], DWORD(png.size())));
    ASSERT_TRUE(UpdateResourceA(update, "ICO", MAKEINTRESOURCEA(201), 0, &icon[0], DWORD(icon.size())));
    // The additions reach the file only here, FALSE meaning that they are not discarded, so this
    // has to come before the copy is loaded.
    ASSERT_TRUE(EndUpdateResourceA(update, FALSE));

    // Loading as a data file maps the copy without running any of its code, which is enough to
    // look up resources.
    HMODULE module = LoadLibraryExA(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    DecodedImage image;
    EXPECT_TRUE(LoadImageResourceFrom(module, 200, kImageTypePng, image));
    EXPECT_EQ(image.width, 20);
    EXPECT_TRUE(LoadImageResourceFrom(module, 201, kImageTypeIco, image));
    EXPECT_EQ(image.width, 32);
    // Type and number must both match: 200 exists only under "PNG", and 202 under neither type.
    EXPECT_FALSE(LoadImageResourceFrom(module, 200, kImageTypeIco, image));  // wrong type name
    EXPECT_FALSE(LoadImageResourceFrom(module, 202, kImageTypePng, image));
    FreeLibrary(module);
}

}  // namespace

// The main window's icon textures come from the image pack the start-up loader publishes: the
// application icon, the settings icon and flag images by their stored names.
#include <windows.h>
#include <d3d11.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/image_decode.h"
#include "common/image_types.h"
#include "common/paths.h"
#include "common/string_map.h"
#include "common/worker_threads.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"
#include "shell/theme.h"
#include "tests/support/headless_imgui.h"
#include "tests/support/test_paths.h"

namespace {

std::string PngHex(int side, unsigned char red)
{
    DecodedImage image;
    image.width = side;
    image.height = side;
    for (int i = 0; i < side * side; ++i) image.rgba.insert(image.rgba.end(), {red, 20, 30, 255});
    const std::string png = EncodePng(image);
    return BytesToHex(reinterpret_cast<const unsigned char*>(png.data()), png.size());
}

ID3D11Device* CreateDevice()
{
    ID3D11Device* device = nullptr;
    for (D3D_DRIVER_TYPE driver : {D3D_DRIVER_TYPE_WARP, D3D_DRIVER_TYPE_HARDWARE}) {
        if (SUCCEEDED(D3D11CreateDevice(nullptr, driver, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                        D3D11_SDK_VERSION, &device, nullptr, nullptr)))
            return device;
    }
    return nullptr;
}

std::vector<ImTextureID> TexturesOf(ImDrawList* list)
{
    std::vector<ImTextureID> textures;
    for (const ImDrawCmd& cmd : list->CmdBuffer) textures.push_back(cmd.TextureId);
    return textures;
}

bool Holds(const std::vector<ImTextureID>& textures, ImTextureID texture)
{
    return std::find(textures.begin(), textures.end(), texture) != textures.end();
}

TEST(IconTextures, NamedImagesComeFromThePublishedPack)
{
    ID3D11Device* device = CreateDevice();
    if (device == nullptr) GTEST_SKIP() << "no Direct3D 11 device can be created here";
    AppSettings settings;
    settings.imagePack["AppIco"] = PngHex(16, 200);
    settings.imagePack["settingIco"] = PngHex(16, 100);
    settings.imagePack["CN.png"] = PngHex(24, 50);  // a flag, under the country code as stored
    {
        AppWindow app(&settings, true);
        app.Device = device;
        HeadlessImGui ui;

        // While the loader is still filling the pack, nothing is looked up, and the miss is not
        // remembered.
        settings.startupDataLoaded.store(0);
        ui.Frame([&] {
            ImGui::Begin("icons");
            EXPECT_EQ(app.GetIconTexture("AppIco"), ImTextureID());
            ImGui::End();
        });
        settings.startupDataLoaded.store(1);

        ImTextureID appIcon = ImTextureID(), settingsIcon = ImTextureID(), flag = ImTextureID();
        std::vector<ImTextureID> drawn;
        ui.Frame([&] {
            ImGui::Begin("icons");
            appIcon = app.GetIconTexture("AppIco");
            settingsIcon = app.GetIconTexture("settingIco");
            flag = app.GetIconTexture("CN.png");
            EXPECT_EQ(app.GetIconTexture("AppIco"), appIcon) << "loaded once";
            EXPECT_EQ(app.GetIconTexture("XX.png"), ImTextureID()) << "neither in the pack nor a file";
            EXPECT_EQ(app.GetIconTexture(".png"), ImTextureID()) << "an icon name left empty";
            // What the widgets draw with those names.
            app.DrawGlyphButton(nullptr, ImGui::GetID("settings"), ImVec2(10, 10), 26, nullptr, true);
            app.DrawIconImage(ImVec2(50, 10), "CN.png", ImVec2(24, 16), ImTextureID(), 1.0f);
            drawn = TexturesOf(ImGui::GetWindowDrawList());
            ImGui::End();
        });
        EXPECT_NE(appIcon, ImTextureID());
        EXPECT_NE(settingsIcon, ImTextureID());
        EXPECT_NE(flag, ImTextureID());
        EXPECT_NE(appIcon, settingsIcon);
        EXPECT_TRUE(Holds(drawn, settingsIcon)) << "glyph kind 26 draws the settings icon";
        EXPECT_TRUE(Holds(drawn, flag)) << "the flag image by its name";

        // Another window names the text differently and loads its own.
        ui.Frame([&] {
            ImGui::Begin("other");
            ImTextureID other = app.GetIconTexture("AppIco");
            EXPECT_NE(other, ImTextureID());
            EXPECT_NE(other, appIcon);
            ImGui::End();
        });
        app.Device = nullptr;
    }
    InstallSettings(nullptr);
    device->Release();
}

// The loader's pack file beside the test program, removed afterwards.
class ImagePackFile {
public:
    explicit ImagePackFile(const BinaryStringMap& pack)
    {
        CreateDirectoryA((GetExeDirectory() + "data").c_str(), nullptr);
        written_ = WriteWholeFile(Path(), pack.WriteStringMap());
    }
    ~ImagePackFile() { DeleteFileA(Path().c_str()); }
    static std::string Path() { return GetExeDirectory() + "data\\imgstr.bin"; }
    bool Written() const { return written_; }

private:
    bool written_ = false;
};

TEST(StartupLoader, ThePackIsReadOnlyAfterItIsPublishedWhole)
{
    // Large enough that reading it takes the loader a while.
    BinaryStringMap pack;
    const std::string image = PngHex(16, 1);
    for (int i = 0; i < 4000; ++i) pack.map["icon" + std::to_string(i)] = image + std::string(1000, 'A');
    ImagePackFile file(pack);
    ASSERT_TRUE(file.Written());

    AppSettings settings;
    InstallSettings(&settings);
    StartLoaderThreads(nullptr, &settings);
    // The first frame after start-up may come at once: whenever it finds the flag set, the
    // pack must be all there.
    std::size_t seenWhileFlagged = settings.startupDataLoaded.load() != 0 ? settings.imagePack.size() : 4000;
    EXPECT_EQ(seenWhileFlagged, 4000u) << "the flag was set while the pack was not yet in place";
    for (int i = 0; i < 1000 && settings.startupDataLoaded.load() == 0; ++i) Sleep(10);
    EXPECT_EQ(settings.startupDataLoaded.load(), 1);
    EXPECT_EQ(settings.imagePack.size(), 4000u);
    EXPECT_TRUE(WaitForWorkers(20000));
    InstallSettings(nullptr);
}

}  // namespace

// The launcher window's support files: the path rule every page finds its files with, the pad picture's
// choice of loader, and the image set loaded on a real GL context (missing files leave empty textures).
#include <gtest/gtest.h>

#include <SDL_opengl.h>

#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/assets.h"
#include "platform/host_paths.h"
#include "support/gl_test_context.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// An uncompressed true-colour TGA (type 2, top row first) of w x h pixels of `rgba`, at 24 or 32 bits a pixel.
std::vector<unsigned char> tga(int w, int h, int bits, const std::vector<unsigned char>& rgba)
{
    std::vector<unsigned char> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    out.push_back(static_cast<unsigned char>(w));
    out.push_back(static_cast<unsigned char>(w >> 8));
    out.push_back(static_cast<unsigned char>(h));
    out.push_back(static_cast<unsigned char>(h >> 8));
    out.push_back(static_cast<unsigned char>(bits));
    out.push_back(static_cast<unsigned char>(bits == 32 ? 0x28 : 0x20));
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        out.insert(out.end(), {rgba[i + 2], rgba[i + 1], rgba[i]});
        if (bits == 32)
            out.push_back(rgba[i + 3]);
    }
    return out;
}

// 2 x 2 pixels: magenta in the top-left corner, the key colour of a picture without alpha, beside grey.
const std::vector<unsigned char> k_pad_pixels = {255, 0, 255, 255, 90, 90, 90, 255, 90, 90, 90, 255, 250, 10, 240, 255};

class ExecutableFolder {
public:
    explicit ExecutableFolder(const std::string& folder) { platform_set_executable_folder_override(folder); }
    ~ExecutableFolder() { platform_set_executable_folder_override(""); }
};

TEST(LauncherAssets, NamesAreJoinedToTheExecutablesFolderUnlessAbsolute)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* want;
    };
    const Case cases[] = {
        {"/opt/kv", "assets/img/boxart.tga", "/opt/kv/assets/img/boxart.tga"},
        {"/opt/kv/", "assets/img/boxart.tga", "/opt/kv/assets/img/boxart.tga"},
        {"/opt/kv", "assets\\img\\pad.tga", "/opt/kv/assets/img/pad.tga"},
        {"C:\\Games\\Kv", "assets\\fonts\\a.ttf", "C:/Games/Kv/assets/fonts/a.ttf"},  // both sides turned
        {"/opt/kv", "/srv/art/cover.png", "/srv/art/cover.png"},
        {"/opt/kv", "\\srv\\art\\cover.png", "/srv/art/cover.png"},
        {"/opt/kv", "D:\\art\\cover.png", "D:/art/cover.png"},  // a drive path as it arrives
        {"/opt/kv", "d:/art/cover.png", "d:/art/cover.png"},
        {"/opt/kv", "D:art.png", "/opt/kv/D:art.png"},  // no separator after the colon: relative
        {"/opt/kv", "1:/art.png", "/opt/kv/1:/art.png"},
        {"/opt/kv", "", "/opt/kv"},
        {"/opt/kv", nullptr, "/opt/kv"},
        {"/", "assets/x.tga", "/assets/x.tga"},
    };
    for (const Case& c : cases) {
        ExecutableFolder folder(c.folder);
        EXPECT_EQ(asset(c.name), c.want) << c.folder << " + " << (c.name ? c.name : "(null)");
    }
}

TEST(LauncherAssets, OnlyA32BitPadPictureKeepsItsOwnAlpha)
{
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool want;
    };
    std::vector<unsigned char> header_only = tga(1, 1, 32, {});
    const Case cases[] = {
        {"32 bits", tga(2, 2, 32, k_pad_pixels), true},
        {"24 bits", tga(2, 2, 24, k_pad_pixels), false},
        {"a whole header alone", header_only, true},
        {"a short header", std::vector<unsigned char>(header_only.begin(), header_only.begin() + 17), false},
        {"empty", {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(launcher_pad_image_has_alpha(dir.write("pad.tga", c.bytes).c_str()), c.want) << c.what;
    EXPECT_FALSE(launcher_pad_image_has_alpha(dir.file("none.tga").c_str()));
    EXPECT_FALSE(launcher_pad_image_has_alpha(nullptr));
}

// The image set loaded from a folder of the test's, on the renderer tests' GL context.
class LauncherImageSet : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gl_test_start(1))
            GTEST_SKIP() << "no OpenGL 3.3 context here";
        m_folder = std::make_unique<ExecutableFolder>(m_dir.path());
        std::filesystem::create_directories(m_dir.file("assets/img"));
    }
    void TearDown() override { launcher_images_free(); }

    void write_image(const char* name, int bits)
    {
        m_dir.write(std::string("assets/img/") + name, tga(2, 2, bits, k_pad_pixels));
    }
    // The loaded pad texture's top-left alpha.
    static int corner_alpha(const LauncherTexture& texture)
    {
        std::vector<unsigned char> pixels(static_cast<size_t>(texture.width) * texture.height * 4);
        glBindTexture(GL_TEXTURE_2D, texture.name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_2D, 0);
        return pixels[3];
    }
    std::string load(const LauncherModel* model)
    {
        testing::internal::CaptureStderr();
        launcher_images_load(model);
        return testing::internal::GetCapturedStderr();
    }

    TempDir m_dir;
    std::unique_ptr<ExecutableFolder> m_folder;
};

TEST_F(LauncherImageSet, APadPictureWithoutAlphaIsColourKeyedAndOneWithAlphaIsNot)
{
    struct Case {
        int bits;  // 0: no file
        bool loaded;
        int corner_alpha;
    };
    const Case cases[] = {{32, true, 255}, {24, true, 0}, {0, false, 0}};
    for (const Case& c : cases) {
        std::filesystem::remove(m_dir.file("assets/img/pad.tga"));
        if (c.bits)
            write_image("pad.tga", c.bits);
        load(nullptr);
        ASSERT_EQ(g_pad_image.name != 0, c.loaded) << c.bits << " bits";
        if (c.loaded) {
            EXPECT_EQ(g_pad_image.width, 2);
            EXPECT_EQ(corner_alpha(g_pad_image), c.corner_alpha) << c.bits << " bits";
        }
        launcher_images_free();
        EXPECT_EQ(g_pad_image.name, 0u);
    }
}

TEST_F(LauncherImageSet, MissingFilesLeaveEmptyTexturesAndOnlyTheFlagSheetIsReported)
{
    write_image("verdict_ok.tga", 32);
    write_image("memcard.tga", 24);
    const std::string err = load(nullptr);
    EXPECT_EQ(err, "[tlui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
    EXPECT_NE(g_verdict_ok.name, 0u);
    EXPECT_NE(g_memcard.name, 0u);
    for (const LauncherTexture* t : {&g_boxart, &g_pad_image, &g_brand, &g_verdict_warn, &g_verdict_bad,
                                     &g_verdict_none, &g_pad_analog, &g_wordmark, &g_tpak, &g_cart[0]}) {
        EXPECT_EQ(t->name, 0u);
        EXPECT_EQ(t->width, 0);
        EXPECT_EQ(t->height, 0);
    }
}

TEST_F(LauncherImageSet, TheProfileAndTheGameChooseTheFiles)
{
    for (const char* name : {"pad_n.tga", "pad_a.tga", "pad_d.tga", "brand_x.tga", "brand_mark.tga", "word.tga",
                             "cart_empty.tga", "cart_green.tga", "tpak_empty.tga", "boxart.tga"})
        write_image(name, 32);
    m_dir.write("cover.tga", tga(3, 1, 32, std::vector<unsigned char>(12, 200)));

    TrenloLauncherCGameInfo game{};
    game.platform_name = "PLAYSTATION";
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), nullptr, &game, nullptr);
    LauncherSystemProfile profile = *model->profile;

    struct Case {
        const char* what;
        const char* pad;
        const char* analog;
        const char* brand;
        const char* wordmark;
        i32 pak_ports;
        const char* boxart;
        bool pad_loaded, analog_loaded, digital_loaded, brand_loaded, wordmark_loaded, carts_loaded;
        int boxart_width;
    };
    const std::string cover = m_dir.file("cover.tga");
    const Case cases[] = {
        {"everything named", "pad_n.tga", "pad_a.tga", "brand_x.tga", "word.tga", 2, cover.c_str(), true, true, true,
         true, true, true, 3},
        // A null brand is the plain mark, an empty one no brand; no ports, no cartridges; no cover, the placeholder.
        {"the defaults", "nothing.tga", nullptr, nullptr, "", 0, "", false, false, true, true, false, false, 2},
        {"no brand at all", "pad_n.tga", nullptr, "", nullptr, 0, nullptr, true, false, true, false, false, false, 2},
    };
    for (const Case& c : cases) {
        profile.pad_image = c.pad;
        profile.pad_image_analog = c.analog;
        profile.pad_image_digital = "pad_d.tga";
        profile.brand_image = c.brand;
        profile.wordmark_image = c.wordmark;
        model->profile = &profile;
        model->tpak_ports = c.pak_ports;
        game.boxart_path = c.boxart;
        load(model.get());
        EXPECT_EQ(g_pad_image.name != 0, c.pad_loaded) << c.what;
        EXPECT_EQ(g_pad_analog.name != 0, c.analog_loaded) << c.what;
        EXPECT_EQ(g_pad_digital.name != 0, c.digital_loaded) << c.what;
        EXPECT_EQ(g_brand.name != 0, c.brand_loaded) << c.what;
        EXPECT_EQ(g_wordmark.name != 0, c.wordmark_loaded) << c.what;
        EXPECT_EQ(g_cart[0].name != 0, c.carts_loaded) << c.what;
        EXPECT_EQ(g_cart[4].name != 0, c.carts_loaded) << c.what;
        EXPECT_EQ(g_cart[1].name, 0u) << c.what << ": cart_red.tga is not there";
        EXPECT_EQ(g_tpak.name != 0, c.carts_loaded) << c.what;
        EXPECT_EQ(g_boxart.width, c.boxart_width) << c.what;
        launcher_images_free();
    }

    // The shipped profiles: the console's own brand, the plain mark, or none where the wordmark stands instead.
    write_image("brand_psx.tga", 32);
    write_image("wordmark_n64.tga", 32);
    struct Shipped {
        const char* id;
        bool brand, wordmark;
    };
    for (const Shipped& c : {Shipped{"psx", true, false}, Shipped{"snes", true, false}, Shipped{"n64", false, true}}) {
        model->profile = launcher_profile_by_id(c.id);
        ASSERT_NE(model->profile, nullptr) << c.id;
        load(model.get());
        EXPECT_EQ(g_brand.name != 0, c.brand) << c.id;
        EXPECT_EQ(g_wordmark.name != 0, c.wordmark) << c.id;
        launcher_images_free();
    }
}

}  // namespace KV_TEST_FILE

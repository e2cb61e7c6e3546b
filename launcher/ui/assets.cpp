/*
 * Resolves support file names against the executable's folder and fills and empties the window's
 * shared set of textures. Loading takes the picture names from the model's game and profile and
 * falls back to built-in names for some of them; the pictures a profile does not name keep their
 * zeroed handles. Loading assigns the handles without releasing what they held, so a second load
 * has to come after a free. Freeing zeroes each handle, which makes the set ready to be loaded
 * again.
 */
#include "launcher/ui/assets.h"

#include <cctype>
#include <cstdio>

#include "launcher/launcher_model.h"
#include "launcher/ui/emoji.h"
#include "platform/host_paths.h"

LauncherTexture g_boxart{};
LauncherTexture g_pad_image{};
LauncherTexture g_pad_analog{};
LauncherTexture g_pad_digital{};
LauncherTexture g_brand{};
LauncherTexture g_wordmark{};
LauncherTexture g_cart[5]{};
LauncherTexture g_tpak{};
LauncherTexture g_verdict_ok{};
LauncherTexture g_verdict_warn{};
LauncherTexture g_verdict_bad{};
LauncherTexture g_verdict_none{};
LauncherTexture g_memcard{};

namespace {

// The colour key of a pad picture without alpha matches its background within this much per channel.
constexpr int k_pad_colorkey_tolerance = 24;
constexpr const char* k_flag_sheet = "assets/img/flags.png";
// The position of a name here is its index in `g_cart`, so reordering the names changes which
// picture a page draws for a colour.
const char* const k_cart_files[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                     "cart_green.tga"};

std::string slashed(std::string text)
{
    for (char& c : text)
        if (c == '\\')
            c = '/';
    return text;
}

// Expects text that has been through `slashed`, since it accepts only '/' after the colon. The
// cast is needed because isalpha is undefined for a negative char.
bool drive_path(const std::string& name)
{
    return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' && name[2] == '/';
}

std::string image(const char* file) { return asset((std::string("assets/img/") + file).c_str()); }

bool set(const char* text) { return text && text[0]; }

}  // namespace

std::string asset(const char* name)
{
    const std::string n = slashed(name ? name : "");
    if ((!n.empty() && n[0] == '/') || drive_path(n))
        return n;
    std::string folder = slashed(platform_executable_folder());
    // An empty folder gets no separator, because "/" in front of a relative name would make it
    // absolute. An empty name gets none either, so the folder comes back as it was reported.
    if (!n.empty() && !folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + n;
}

bool launcher_pad_image_has_alpha(const char* path)
{
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    unsigned char header[18];
    const size_t n = std::fread(header, 1, sizeof(header), f);
    std::fclose(f);
    // Byte 16 of a TGA header is the pixel depth. The length test comes first, so a short file
    // never has that byte read from an unfilled buffer.
    return n == sizeof(header) && header[16] == 32;
}

void launcher_images_load(const LauncherModel* model)
{
    const LauncherSystemProfile* profile = model ? model->profile : nullptr;
    const char* boxart = model && model->game ? model->game->boxart_path : nullptr;
    // The game's own picture goes through `asset`, so it may be an absolute path, while the
    // fallback comes from the image folder. The temporary strings live until the whole statement
    // ends, so the pointer is valid during the load.
    g_boxart = launcher_texture_load(set(boxart) ? asset(boxart).c_str() : image("boxart.tga").c_str());

    const std::string pad = image(profile && profile->pad_image ? profile->pad_image : "pad.tga");
    g_pad_image = launcher_pad_image_has_alpha(pad.c_str())
                      ? launcher_texture_load(pad.c_str())
                      : launcher_texture_load_colorkey(pad.c_str(), k_pad_colorkey_tolerance);
    if (profile && profile->pad_image_analog)
        g_pad_analog = launcher_texture_load(image(profile->pad_image_analog).c_str());
    if (profile && profile->pad_image_digital)
        g_pad_digital = launcher_texture_load(image(profile->pad_image_digital).c_str());

    // A profile may name no brand on purpose (an empty name); one that says nothing gets the plain mark.
    const char* brand = profile && profile->brand_image ? profile->brand_image : "brand_mark.tga";
    if (brand[0])
        g_brand = launcher_texture_load(image(brand).c_str());
    // Unlike the brand, the wordmark has no fallback: a null and an empty name both leave its
    // handle zero.
    if (profile && set(profile->wordmark_image))
        g_wordmark = launcher_texture_load(image(profile->wordmark_image).c_str());

    // Without a pak port these six pictures are not read from disk, and their handles stay zero.
    if (launcher_model_pak_ports(model) > 0) {
        for (int i = 0; i < 5; ++i)
            g_cart[i] = launcher_texture_load(image(k_cart_files[i]).c_str());
        g_tpak = launcher_texture_load(image("tpak_empty.tga").c_str());
    }
    g_verdict_ok = launcher_texture_load(image("verdict_ok.tga").c_str());
    g_verdict_warn = launcher_texture_load(image("verdict_warn.tga").c_str());
    g_verdict_bad = launcher_texture_load(image("verdict_bad.tga").c_str());
    g_verdict_none = launcher_texture_load(image("verdict_none.tga").c_str());
    g_memcard = launcher_texture_load(image("memcard.tga").c_str());

    if (!trenlo_emoji_flags_load(asset(k_flag_sheet).c_str()))
        std::fprintf(stderr, "[tlui] no flag sheet at %s; flags fall back to the emoji provider\n", k_flag_sheet);
}

void launcher_images_free()
{
    // A texture added to the set must be listed here as well, or it would never be released.
    LauncherTexture* all[] = {&g_boxart,     &g_pad_image,    &g_pad_analog,  &g_pad_digital,  &g_brand,
                              &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard,
                              &g_wordmark,   &g_cart[0],      &g_cart[1],     &g_cart[2],      &g_cart[3],
                              &g_cart[4],    &g_tpak};
    for (LauncherTexture* texture : all) {
        launcher_texture_free(texture);
        *texture = LauncherTexture{};
    }
}

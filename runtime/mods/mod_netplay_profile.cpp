// The title netplay profile: its registration checks, the aspect chosen from it, and the identities two
// machines compare to know they run the same title profile with the same settings.
#include "mods/mod_netplay_profile.h"

#include <cstring>
#include <string>

#include "core/sha256.h"

namespace {

// Kept by pointer, not copied, so the registered record must outlive every later call in here.
const DADUziNetplayProfile* s_profile = nullptr;
u32 s_aspect = 0;  // 0 4:3, 1 16:9, 2 21:9
bool s_active = false;
// Empty or exactly 64 lower-case hex digits; it enters the content identity only for a profile
// with a settings package.
std::string s_options_identity;

bool filled(const char* text) { return text && text[0]; }

bool valid_profile(const DADUziNetplayProfile& p)
{
    // The aspects are three bits, one for each aspect number, so 7 offers all three and 0 offers
    // no choice.
    if (!filled(p.sim_plugin) || !filled(p.version) || std::strlen(p.version) > 63 || p.aspects > 7)
        return false;
    if (p.renderer_plugin && !p.renderer_plugin[0])
        return false;
    if (bool(p.settings_package) != bool(p.settings_feature))
        return false;
    if (p.settings_package && (!p.settings_package[0] || !p.settings_feature[0]))
        return false;
    if (bool(p.renderer_option) != bool(p.renderer_option_value))
        return false;
    // A renderer option needs the renderer plug-in and the settings package as well, since the
    // content identity hashes them together.
    if (p.renderer_option &&
        (!p.renderer_plugin || !p.settings_package || !p.renderer_option[0] || !p.renderer_option_value[0]))
        return false;
    return true;
}

// Folds a text of exactly 64 hex digits to lower case; false for anything else.
bool fold_hex64(const char* text, char out[65])
{
    if (std::strlen(text) != 64)
        return false;
    for (int i = 0; i < 64; i++) {
        char c = text[i];
        // Case is folded so that the same digest gives the same bytes however a peer wrote it.
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
        out[i] = c;
    }
    out[64] = 0;
    return true;
}

void hash_text(PsxSha256Context& ctx, const char* text)
{
    const char* t = text ? text : "";
    // The terminator is hashed too, so "ab" then "c" differs from "a" then "bc". Null counts as an
    // empty text.
    psx_sha256_update(&ctx, t, std::strlen(t) + 1);
}

}  // namespace

bool psx_mod_register_netplay_profile(const DADUziNetplayProfile* profile)
{
    if (!profile || !valid_profile(*profile))
        return false;
    // Registering the same record again succeeds and keeps the aspect already chosen; a different
    // record is refused.
    if (s_profile)
        return s_profile == profile;
    s_profile = profile;
    const u32 a = profile->aspects;
    // Starts at the lowest aspect offered: 6 (bits 1 and 2) gives 1, 4 gives 2, and 0 or an odd
    // value gives 0.
    s_aspect = a == 0 || (a & 1) ? 0 : (a & 2) ? 1 : 2;
    return true;
}

const DADUziNetplayProfile* psx_mod_netplay_profile() { return s_profile; }

const char* psx_mod_netplay_version(const char* fallback) { return s_profile ? s_profile->version : fallback; }

bool psx_mod_netplay_rollback_supported() { return !s_profile || s_profile->rollback != 0; }

// Unlike the rollback answer, a profile's ban on savestates counts only while the profile is
// active.
bool psx_mod_netplay_savestates_supported() { return !(s_profile && s_active && s_profile->savestates == 0); }

void psx_mod_netplay_set_active(bool active) { s_active = active && s_profile; }

bool psx_mod_netplay_is_active() { return s_active; }

u32 psx_mod_netplay_session_id(u32 base)
{
    if (!s_profile)
        return base;
    // 32-bit FNV-1a of the version; the aspect is mixed in as one more step of the same hash.
    u32 h = 0x811C9DC5u;
    for (const char* c = s_profile->version; *c; c++)
        h = (h ^ static_cast<u8>(*c)) * 0x01000193u;
    // A profile without aspects skips this step, so its id depends on the version and the base
    // alone.
    if (s_profile->aspects)
        h = (h ^ s_aspect) * 0x01000193u;
    return base ^ h;
}

// Null or malformed text leaves the stored identity as it was; an empty text clears it, even with
// no profile registered.
bool psx_mod_netplay_set_options_identity(const char* identity)
{
    if (!identity)
        return false;
    if (!identity[0]) {
        s_options_identity.clear();
        return true;
    }
    char folded[65];
    if (!s_profile || !s_profile->settings_package || !fold_hex64(identity, folded))
        return false;
    s_options_identity = folded;
    return true;
}

// `out` must hold 65 bytes. Without a profile the folded input passes straight through, and an
// empty input gives an empty text. With one, the aspect and the options identity are hashed, so
// both must be settled before this call.
bool psx_mod_netplay_content_identity(const char* identity, char* out)
{
    const char* input = identity ? identity : "";
    char folded[65] = {};
    if (!out || (input[0] && !fold_hex64(input, folded)))
        return false;
    if (!s_profile) {
        std::memcpy(out, folded, 65);
        return true;
    }
    const DADUziNetplayProfile& p = *s_profile;
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    hash_text(ctx, "psx-trusted-netplay-profile-v1");
    hash_text(ctx, folded);
    hash_text(ctx, p.sim_plugin);
    hash_text(ctx, p.version);
    const u8 aspects = static_cast<u8>(p.aspects);
    // Peers compare the final digest, so the order and number of these bytes are part of the
    // identity.
    const u8 flags[6] = {aspects,
                         aspects ? static_cast<u8>(s_aspect) : u8(0),
                         u8(p.rollback != 0),
                         u8(p.savestates != 0),
                         u8(p.boot_skip != 0),
                         u8(p.texture_banks != 0)};
    psx_sha256_update(&ctx, flags, sizeof flags);
    // At 4:3 the renderer plug-in is left out here, so two profiles differing only in it still
    // match unless they have a settings package.
    hash_text(ctx, s_aspect != 0 ? p.renderer_plugin : "");
    if (p.settings_package) {
        hash_text(ctx, p.settings_package);
        hash_text(ctx, p.settings_feature);
        hash_text(ctx, s_options_identity.c_str());
        hash_text(ctx, p.renderer_plugin);
        hash_text(ctx, p.renderer_option);
        hash_text(ctx, p.renderer_option_value);
    }
    u8 digest[32];
    psx_sha256_final(&ctx, digest);
    std::memcpy(out, psx_digest_hex(digest, 32).c_str(), 65);
    return true;
}

bool psx_mod_netplay_set_aspect(u32 aspect)
{
    // The range test comes first and keeps the shift small. With aspects 5 (bits 0 and 2), 0 and 2
    // are accepted and 1 is refused.
    if (aspect >= 3 || !s_profile || !(s_profile->aspects & (1u << aspect)))
        return false;
    s_aspect = aspect;
    return true;
}

u32 psx_mod_netplay_aspect() { return s_aspect; }

bool psx_mod_netplay_has_state_digest() { return s_active && s_profile && s_profile->state_digest; }

// 0 also stands for "no digest", so a caller that must tell the two apart asks
// psx_mod_netplay_has_state_digest first.
u32 psx_mod_netplay_state_digest() { return psx_mod_netplay_has_state_digest() ? s_profile->state_digest() : 0; }

bool psx_mod_netplay_requires_texture_banks() { return s_profile && s_profile->texture_banks != 0; }

bool psx_mod_netplay_renderer_allowed(int renderer)
{
    return renderer == 1 || !s_profile || s_profile->texture_banks == 0;
}

int psx_mod_netplay_session_active() { return 0; }

void mod_netplay_profile_forget_for_tests()
{
    s_profile = nullptr;
    s_aspect = 0;
    s_active = false;
    s_options_identity.clear();
}

// Installing a plan: proven first (texture packs, the netplay session's plan, the stock bytes its overlays
// replace, its derived disc), committed only then, so a failing plan never leaves half of itself behind.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include "core/sha256.h"
#include "disc/iso_reader.h"
#include "mods/derived_disc.h"
#include "mods/mod_activation.h"
#include "mods/mod_options.h"
#include "mods/mod_runtime.h"
#include "platform/launch_timing.h"

namespace KivrelV4 {

namespace fs = std::filesystem;

namespace {

// Takes each piece of an image's bytes in an overlay's range, in order.
using RangeSink = std::function<void(const u8* bytes, u64 length)>;

// Reads the stock bytes `overlay` replaces on the mounted CHD; false with the message in `error`.
bool read_chd_range(const fs::path& disc, const ModResolution::Overlay& overlay, const RangeSink& sink,
                    std::string& error)
{
    PS1::ISOReader reader;
    if (!reader.Open(disc.string())) {
        error = "cannot open stock CHD range: " + disc.string();
        return false;
    }
    const bool raw = overlay.target == ModPatchTarget::disc_raw;
    const u64 sector_bytes = raw ? kModDiscRawSectorBytes : kModDiscUserSectorBytes;
    std::vector<u8> sector(kModDiscRawSectorBytes);
    u64 offset = overlay.offset;
    u64 remaining = overlay.data.size();
    while (remaining > 0) {
        const u64 lba = offset / sector_bytes;
        const u64 position = offset % sector_bytes;
        if (lba >= reader.GetSectorCount()) {
            error = "overlay expected range exceeds stock CHD";
            return false;
        }
        const bool read = raw ? reader.ReadRawSector(static_cast<u32>(lba), sector.data())
                              : reader.ReadSector(static_cast<u32>(lba), sector.data());
        if (!read) {
            error = "cannot decode stock CHD overlay range";
            return false;
        }
        const u64 take = std::min(sector_bytes - position, remaining);
        sink(sector.data() + position, take);
        offset += take;
        remaining -= take;
    }
    return true;
}

// The same on a raw or cooked image file: user-data offsets on a raw image skip each sector's 24-byte
// Mode 2 header and its 280-byte tail.
bool read_image_range(const fs::path& disc, const ModResolution::Overlay& overlay, const RangeSink& sink,
                      std::string& error)
{
    const fs::path raw_path = raw_image_path(disc, error);
    if (raw_path.empty())
        return false;
    std::ifstream in(raw_path, std::ios::binary);
    if (!in) {
        error = "cannot open stock image range: " + raw_path.string();
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = "cannot size stock image: " + raw_path.string();
        return false;
    }
    bool raw_sectors = false;
    const bool user = overlay.target == ModPatchTarget::disc_user;
    if (user && !PS1::ISOReader::FirstFileIsRaw(disc.string(), &raw_sectors)) {
        error = "cannot determine stock image sector geometry: " + disc.string();
        return false;
    }
    std::vector<char> buffer(kModDiscUserSectorBytes);
    u64 offset = overlay.offset;
    u64 remaining = overlay.data.size();
    while (remaining > 0) {
        u64 position = offset;
        u64 length = remaining;
        if (user && raw_sectors) {
            const u64 within = offset % kModDiscUserSectorBytes;
            position = within + (offset / kModDiscUserSectorBytes) * kModDiscRawSectorBytes + 24;
            length = std::min(kModDiscUserSectorBytes - within, remaining);
        }
        length = std::min<u64>(length, kModDiscUserSectorBytes);
        if (position > static_cast<u64>(size) || static_cast<u64>(size) - position < length) {
            error = "overlay expected range exceeds stock image";
            return false;
        }
        in.seekg(static_cast<std::streamoff>(position));
        if (!in.read(buffer.data(), static_cast<std::streamsize>(length))) {
            error = "cannot read stock image overlay range";
            return false;
        }
        sink(reinterpret_cast<const u8*>(buffer.data()), length);
        offset += length;
        remaining -= length;
    }
    return true;
}

// Every overlay's replaced stock range against the digest its manifest promised.
bool verify_stock_ranges(RuntimeMods& m, const ModResolution& plan)
{
    HostLaunchTimingScope stage(HOST_LAUNCH_OVERLAY_VERIFY, nullptr, nullptr);
    for (const ModResolution::Overlay& overlay : plan.overlays) {
        if (overlay.expected_sha256.empty())
            continue;
        PsxSha256Context ctx;
        psx_sha256_init(&ctx);
        const RangeSink sink = [&ctx](const u8* bytes, u64 length) { psx_sha256_update(&ctx, bytes, length); };
        const bool read = disc_image_is_chd(m.disc_path) ? read_chd_range(m.disc_path, overlay, sink, m.error)
                                                         : read_image_range(m.disc_path, overlay, sink, m.error);
        if (!read)
            return false;
        u8 digest[32];
        psx_sha256_final(&ctx, digest);
        if (psx_digest_hex(digest, 32) != overlay.expected_sha256) {
            if (m.error.empty())
                m.error = overlay.package + "/" + overlay.feature + ": stock overlay range checksum failed";
            return false;
        }
    }
    stage.entry.ok = 1;
    return true;
}

// An overlay lies on top of the derived disc; where the derived disc already changed one of its bytes,
// the two packages disagree about that byte. Reported as the plan's other byte conflicts are, into the
// plan the launcher shows, and the plan is not installed.
bool overlays_agree_with_derived_disc(RuntimeMods& m, ModResolution& plan, const fs::path& derived)
{
    const ModResolution::DerivedDisc& disc = plan.derived_discs.front();
    for (const ModResolution::Overlay& overlay : plan.overlays) {
        std::vector<u8> stock, changed;
        const RangeSink into_stock = [&stock](const u8* b, u64 n) { stock.insert(stock.end(), b, b + n); };
        const RangeSink into_changed = [&changed](const u8* b, u64 n) { changed.insert(changed.end(), b, b + n); };
        const bool read =
            (disc_image_is_chd(m.disc_path) ? read_chd_range(m.disc_path, overlay, into_stock, m.error)
                                            : read_image_range(m.disc_path, overlay, into_stock, m.error)) &&
            read_image_range(derived, overlay, into_changed, m.error);
        if (!read)
            return false;
        for (size_t i = 0; i < stock.size() && i < changed.size(); i++) {
            if (stock[i] == changed[i])
                continue;
            const std::string location = byte_resource(overlay.target, overlay.offset + i);
            m.error = overlay.package + "/" + overlay.feature + " collides at " + location + " with " + disc.package +
                      "/derived disc";
            plan.diagnostics.push_back({m.error, location, overlay.package, overlay.feature, disc.package, ""});
            plan.errors.push_back(m.error);
            plan.ok = false;
            m.preview = plan;
            return false;
        }
    }
    return true;
}

bool fail_with(RuntimeMods& m, std::string* error)
{
    if (error)
        *error = m.error;
    return false;
}

}  // namespace

void release_committed_plan(RuntimeMods& m)
{
    g_disc_request_provider = nullptr;
    g_disc_request_owner = nullptr;
    m.running_plugin = nullptr;
    mod_runtime_drop_plan_plugins();
    m.disc_extents.clear();
    m.audio_tracks.clear();
    m.extent_base = 0;
    reset_live_option_overrides();
}

bool install_plan(ModResolution plan, bool save_selection, bool verify_session, std::string* error)
{
    RuntimeMods& m = mod_runtime_state();
    // A range or disc failure below must report itself, not a message an earlier operation left.
    m.error.clear();
    m.preview = plan;
    for (const ModResolution::ImplicitFeature& f : plan.implicit_features)
        std::printf("kivrel: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package.c_str(),
                    f.feature.c_str(), f.required_by_package.c_str(), f.required_by_feature.c_str());
    if (!plan.ok) {
        for (size_t i = 0; i < plan.errors.size(); i++)
            m.error += (i ? "\n" : "") + plan.errors[i];
        return fail_with(m, error);
    }
    for (const ModResolution::Plugin& plugin : plan.plugins) {
        if (plugin.id != "psx.hd-textures")
            continue;
        const ModPackage* manifest = m.manager.selected_package(plugin.package);
        if (manifest && !texture_install_check(*manifest, plugin.feature, m.error, true))
            return fail_with(m, error);
    }
    if (verify_session &&
        (!netplay_resources_verified(plan, &m.error) || !mod_runtime_verify_session_plan_fp(&m.error)))
        return fail_with(m, error);
    if (!verify_stock_ranges(m, plan))
        return fail_with(m, error);

    fs::path effective;
    if (!plan.derived_discs.empty()) {
        HostLaunchTimingScope stage(HOST_LAUNCH_DERIVED_DISC, plan.derived_discs.front().package.c_str(), nullptr);
        const ModResolution::DerivedDisc& disc = plan.derived_discs.front();
        // The patch file itself, the one the decoder is given: read as a disc image, a patch named like a
        // CUE sheet would be judged by the file it names instead.
        u8 digest[32];
        if (psx_sha256_file(disc.patch.string().c_str(), digest) != 0 ||
            psx_digest_hex(digest, 32) != disc.patch_sha256) {
            m.error = disc.package + ": derived-disc patch checksum failed";
            return fail_with(m, error);
        }
        fs::path package_root;
        for (const ModPackage* package : plan.packages)
            if (package && package->id == disc.package)
                package_root = package->root;
        effective =
            build_or_reuse_derived_disc(m.manager.root, m.disc_path, plan.fingerprint, package_root, disc, m.error);
        if (effective.empty() || !overlays_agree_with_derived_disc(m, plan, effective))
            return fail_with(m, error);
        stage.entry.ok = 1;
    }
    if (!preparation_continues(1.0f, "Content ready", &m.error))
        return fail_with(m, error);
    if (save_selection) {
        HostLaunchTimingScope stage(HOST_LAUNCH_SAVE_STATE, nullptr, nullptr);
        if (!m.manager.save_state(&m.error))
            return fail_with(m, error);
        stage.entry.ok = 1;
    }

    release_committed_plan(m);
    m.plan = std::move(plan);
    m.committed = true;
    {
        HostLaunchTimingScope stage(HOST_LAUNCH_BUILD_DISC_INDEX, nullptr, nullptr);
        build_disc_index();
        stage.entry.ok = 1;
    }
    m.effective_disc_path = effective;
    m.main_writes_applied = false;
    mod_runtime_main_writes_reset();
    m.error.clear();
    return true;
}

}  // namespace KivrelV4

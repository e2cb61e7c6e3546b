// The committed plan's disc writes and overlays applied to sectors as they are read: the drive's reads
// while disc patches are on, and the effective-disc file reads always. The first sector that does not
// hold a write's expected bytes turns the disc part of the plan off until the next initialisation.
#include <cstdio>
#include <cstring>

#include "mods/effective_disc.h"
#include "mods/mod_runtime.h"

namespace KivrelV4 {

namespace {

// Where the user data of a Mode 2 Form 1 sector (the console's data sectors) lies in the raw sector.
constexpr u64 kForm1UserOffset = 24;
constexpr u64 kUserBytes = kModDiscUserSectorBytes;

const std::vector<u64>* filed_under(const std::map<u32, std::vector<u64>>& index, u32 lba)
{
    const auto it = index.find(lba);
    return it == index.end() ? nullptr : &it->second;
}

// A pass's window on one target's byte space: the buffer seen as bytes of that target. The user bytes
// of a cooked read are also a window on the raw target (the raw sector's user data), so a raw change
// there shows in both read modes.
struct PassView {
    ModPatchTarget target;
    u64 start;  // the buffer's first byte in the target's byte space
    u32 size;   // bytes of the buffer this pass covers; a write must lie whole inside them
};

bool guard_holds(const RuntimeMods& m, const PassView& v, const std::vector<u64>* writes, const u8* bytes, u32 lba)
{
    if (!writes)
        return true;
    for (u64 i : *writes) {
        const ModResolution::Write& w = m.plan.writes[i];
        if (w.target != v.target || w.address < v.start)
            continue;
        const u64 at = w.address - v.start;
        if (at + w.expected.size() > v.size)
            continue;
        for (u64 b = 0; b < w.expected.size(); b++) {
            if (bytes[at + b] != w.expected[b]) {
                std::fprintf(stderr,
                             "kivrel: disc mod plan %s rejected at LBA %u+%zu (expected-byte guard failed; disc "
                             "overlay disabled)\n",
                             m.plan.fingerprint.c_str(), lba, static_cast<size_t>(at + b));
                return false;
            }
        }
    }
    return true;
}

void apply_writes(const RuntimeMods& m, const PassView& v, const std::vector<u64>* writes, u8* bytes)
{
    if (!writes)
        return;
    for (u64 i : *writes) {
        const ModResolution::Write& w = m.plan.writes[i];
        if (w.target != v.target || w.address < v.start)
            continue;
        const u64 at = w.address - v.start;
        if (at + w.expected.size() > v.size)
            continue;
        if (w.fields.empty()) {
            if (at + w.bytes.size() <= v.size)
                std::memcpy(bytes + at, w.bytes.data(), w.bytes.size());
            continue;
        }
        for (const ModResolution::Write::Field& f : w.fields)
            if (at + f.offset + f.bytes.size() <= v.size)
                std::memcpy(bytes + at + f.offset, f.bytes.data(), f.bytes.size());
    }
}

void apply_overlays(const RuntimeMods& m, const PassView& v, const std::vector<u64>* overlays, u8* bytes)
{
    if (!overlays)
        return;
    const u64 end = v.start + v.size;
    for (u64 i : *overlays) {
        const ModResolution::Overlay& o = m.plan.overlays[i];
        if (o.target != v.target)
            continue;
        const u64 from = o.offset > v.start ? o.offset : v.start;
        const u64 o_end = o.offset + o.data.size();
        const u64 to = o_end < end ? o_end : end;
        if (from < to)
            std::memcpy(bytes + (from - v.start), o.data.data() + (from - o.offset), to - from);
    }
}

// Guards first, then writes, then overlays; false (and nothing changed by this pass) on a guard failure.
bool patch_pass(RuntimeMods& m, u32 lba, const PassView* views, int count, u8* bytes)
{
    for (int i = 0; i < count; i++) {
        const bool raw = views[i].target == ModPatchTarget::disc_raw;
        if (!guard_holds(m, views[i], filed_under(raw ? m.raw_write_index : m.user_write_index, lba), bytes, lba)) {
            m.disc_patching_disabled = true;
            return false;
        }
    }
    bool changed = false;
    for (int i = 0; i < count; i++) {
        const bool raw = views[i].target == ModPatchTarget::disc_raw;
        changed = changed || filed_under(raw ? m.raw_write_index : m.user_write_index, lba) ||
                  filed_under(raw ? m.raw_overlay_index : m.user_overlay_index, lba);
    }
    m.disc_sectors_patched += changed ? 1 : 0;
    for (int i = 0; i < count; i++)
        apply_writes(
            m, views[i],
            filed_under(views[i].target == ModPatchTarget::disc_raw ? m.raw_write_index : m.user_write_index, lba),
            bytes);
    for (int i = 0; i < count; i++)
        apply_overlays(
            m, views[i],
            filed_under(views[i].target == ModPatchTarget::disc_raw ? m.raw_overlay_index : m.user_overlay_index, lba),
            bytes);
    return true;
}

}  // namespace

bool mod_patch_committed_disc_sector(u32 lba, int raw, u8* buffer, u32 size)
{
    RuntimeMods& m = mod_runtime_state();
    if (!m.ready || size == 0 || !buffer || m.disc_patching_disabled)
        return false;
    if (raw) {
        // A Mode 2 Form 1 sector's user data also takes the user-target changes, in a second pass.
        const bool form1 = size >= kForm1UserOffset + kUserBytes && buffer[15] == 2 && !(buffer[18] & 0x20);
        const PassView whole = {ModPatchTarget::disc_raw, static_cast<u64>(size) * lba, size};
        if (!patch_pass(m, lba, &whole, 1, buffer))
            return false;
        if (!form1)
            return true;
        const PassView user = {ModPatchTarget::disc_user, kUserBytes * lba, static_cast<u32>(kUserBytes)};
        return patch_pass(m, lba, &user, 1, buffer + kForm1UserOffset);
    }
    // A cooked read: the user target, and the raw target's changes that fall inside the user data, so that
    // a sector reads the same in both modes.
    const PassView views[2] = {
        {ModPatchTarget::disc_user, static_cast<u64>(size) * lba, size},
        {ModPatchTarget::disc_raw, kModDiscRawSectorBytes * lba + kForm1UserOffset,
         size < kUserBytes ? size : static_cast<u32>(kUserBytes)},
    };
    return patch_pass(m, lba, views, 2, buffer);
}

}  // namespace KivrelV4

extern "C" int mod_runtime_patch_disc_sector(u32 lba, int raw, u8* buffer, u32 bytes)
{
    if (!KivrelV4::mod_runtime_state().disc_patches_enabled)
        return 0;
    return KivrelV4::mod_patch_committed_disc_sector(lba, raw, buffer, bytes) ? 1 : 0;
}

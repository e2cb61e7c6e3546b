// The checks of a plan's contributions against each other: one derived disc, each plug-in once, well
// formed writes, and no two writes or overlays on one target that disagree about a byte or about what a
// byte must be beforehand. Items are walked in the order they were contributed; an item is kept only
// when it agrees with everything kept before it, so the earlier package wins and the later is reported.
#include <cstdio>

#include "mods/mod_plan_steps.h"

namespace KivrelV4 {

namespace {

using Write = ModResolution::Write;

// A written byte range: [start, end) with the bytes written there.
struct WrittenRange {
    u64 start;
    // Points into the Write the range was made from, so a range must not outlive that write or a
    // move of it.
    const std::vector<u8>* bytes;
    u64 end() const { return start + bytes->size(); }
};

// A whole-range write yields one range at its address; a sparse one yields a range per field, so
// the guard bytes between fields do not count as written. A write at 0x100 with fields of two
// bytes at offsets 0 and 4 gives [0x100, 0x102) and [0x104, 0x106).
std::vector<WrittenRange> written_ranges(const Write& w)
{
    std::vector<WrittenRange> ranges;
    if (w.fields.empty())
        ranges.push_back({w.address, &w.bytes});
    else
        for (const Write::Field& f : w.fields)
            ranges.push_back({w.address + f.offset, &f.bytes});
    return ranges;
}

void report(ModResolution& plan, std::string message, std::string resource, const std::string& package,
            const std::string& feature, const std::string& other_package, const std::string& other_feature)
{
    // The message goes into two lists: it is copied here and moved by the next statement, so the
    // two must stay in this order.
    plan.diagnostics.push_back({message, std::move(resource), package, feature, other_package, other_feature});
    plan.errors.push_back(std::move(message));
}

// Here `package` and `feature` are the refused later side, and the `other_` pair is the one
// already kept. `what` carries its own spaces at both ends, since the message is joined without
// any.
void report_byte(ModResolution& plan, const char* what, ModPatchTarget target, u64 address, const std::string& package,
                 const std::string& feature, const std::string& other_package, const std::string& other_feature)
{
    const std::string location = byte_resource(target, address);
    report(plan, package + "/" + feature + what + location + " with " + other_package + "/" + other_feature, location,
           package, feature, other_package, other_feature);
}

// The later checks index guards and written bytes without bounds tests, so they rely on this
// having passed: a guard exists and each written byte lies inside it.
bool well_formed(const Write& w)
{
    if (w.expected.empty())
        return false;
    if (w.fields.empty())
        return w.bytes.size() == w.expected.size();
    if (!w.bytes.empty())
        return false;
    u64 next = 0;
    for (const Write::Field& f : w.fields) {
        // Subtracting from the guard size, once the offset is known not to exceed it, avoids an
        // overflowing sum. With an 8-byte guard, a field at 6 may hold 2 bytes (8 - 6 = 2) but not
        // 3. A field may start exactly where the previous one ended.
        if (f.bytes.empty() || f.offset < next || f.offset > w.expected.size() ||
            w.expected.size() - f.offset < f.bytes.size())
            return false;
        next = f.offset + f.bytes.size();
    }
    return true;
}

// The same write twice from one feature. The same write from two packages keeps both: each package's
// change is then in the plan, and they agree on every byte.
bool duplicate(const Write& a, const Write& b)
{
    if (a.package != b.package || a.feature != b.feature || a.address != b.address || a.expected != b.expected ||
        a.bytes != b.bytes || a.fields.size() != b.fields.size())
        return false;
    for (size_t i = 0; i < a.fields.size(); i++)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes)
            return false;
    return true;
}

// The guard byte a write expects at `address`, which lies in its guard range.
u8 guard_at(const Write& w, u64 address) { return w.expected[address - w.address]; }

// The lowest address where the two guards overlap and differ.
bool guard_mismatch(const Write& a, const Write& b, u64& at)
{
    // Disjoint guards leave `from` at or above `to`, so the loop does not run. Guards of 4 bytes
    // at 0x100 and 0x102 are compared at 0x102 and 0x103.
    const u64 from = std::max(a.address, b.address);
    const u64 to = std::min(a.address + a.expected.size(), b.address + b.expected.size());
    for (u64 x = from; x < to; x++)
        if (guard_at(a, x) != guard_at(b, x)) {
            at = x;
            return true;
        }
    return false;
}

// The first address, A's ranges outside and W's inside, where both write and the guards or the
// written bytes differ.
bool byte_mismatch(const Write& a, const Write& w, u64& at)
{
    for (const WrittenRange& ra : written_ranges(a))
        for (const WrittenRange& rw : written_ranges(w)) {
            const u64 from = std::max(ra.start, rw.start);
            const u64 to = std::min(ra.end(), rw.end());
            for (u64 x = from; x < to; x++)
                if (guard_at(a, x) != guard_at(w, x) || (*ra.bytes)[x - ra.start] != (*rw.bytes)[x - rw.start]) {
                    at = x;
                    return true;
                }
        }
    return false;
}

// Reports the providers together but removes none, and adds only an error, not a diagnostic.
void check_derived_discs(ModResolution& plan)
{
    if (plan.derived_discs.size() <= 1)
        return;
    std::string ids;
    for (const ModResolution::DerivedDisc& d : plan.derived_discs)
        ids += (ids.empty() ? "" : ", ") + d.package;
    plan.errors.push_back("more than one derived-disc provider is active: " + ids);
}

void check_plugins(ModResolution& plan)
{
    std::vector<ModResolution::Plugin> accepted;
    for (ModResolution::Plugin& n : plan.plugins) {
        const ModResolution::Plugin* k = nullptr;
        for (const ModResolution::Plugin& a : accepted)
            if (a.id == n.id) {
                // The pointer into `accepted` stays valid because the vector grows only when no
                // match was found.
                k = &a;
                break;
            }
        if (!k) {
            accepted.push_back(std::move(n));
        } else if (k->package != n.package || k->feature != n.feature) {
            // A second entry from the same feature is dropped without a message; only another
            // feature's claim to the id is reported. `n` was not moved in this branch, so its
            // strings are still whole.
            report(plan,
                   n.package + "/" + n.feature + " collides at plugin:" + n.id + " with " + k->package + "/" +
                       k->feature,
                   "plugin:" + n.id, n.package, n.feature, k->package, k->feature);
        }
    }
    plan.plugins = std::move(accepted);
}

void check_writes(ModResolution& plan)
{
    std::vector<Write> accepted;
    for (Write& w : plan.writes) {
        if (!well_formed(w)) {
            plan.errors.push_back(w.package + "/" + w.feature + ": resolver emitted invalid write");
            continue;
        }
        bool keep = true;
        for (const Write& a : accepted) {
            if (a.target != w.target)
                continue;
            u64 at = 0;
            // Tested first, since an identical write passes both tests below and would be kept
            // twice.
            if (duplicate(a, w)) {
                keep = false;
            } else if (guard_mismatch(a, w, at)) {
                // Differing guards cannot both hold for the same original byte, even where neither
                // write changes it.
                report_byte(plan, " has an incompatible guard at ", w.target, at, w.package, w.feature, a.package,
                            a.feature);
                keep = false;
            } else if (byte_mismatch(a, w, at)) {
                report_byte(plan, " collides at ", w.target, at, w.package, w.feature, a.package, a.feature);
                keep = false;
            }
            if (!keep)
                break;
        }
        if (keep)
            accepted.push_back(std::move(w));
    }
    plan.writes = std::move(accepted);
}

void check_overlays(ModResolution& plan)
{
    std::vector<ModResolution::Overlay> accepted;
    for (ModResolution::Overlay& o : plan.overlays) {
        const u64 o_end = o.offset + o.data.size();
        bool keep = true;
        for (const Write& w : plan.writes) {
            if (w.target != o.target || !keep)
                continue;
            // Only the bytes the write puts down are compared; equal bytes let the overlay and the
            // write overlap.
            for (const WrittenRange& r : written_ranges(w)) {
                const u64 from = std::max(r.start, o.offset);
                const u64 to = std::min(r.end(), o_end);
                for (u64 x = from; x < to && keep; x++)
                    if ((*r.bytes)[x - r.start] != o.data[x - o.offset]) {
                        report_byte(plan, " collides at ", o.target, x, o.package, o.feature, w.package, w.feature);
                        keep = false;
                    }
                if (!keep)
                    break;
            }
        }
        for (const ModResolution::Overlay& b : accepted) {
            if (!keep)
                break;
            const u64 b_end = b.offset + b.data.size();
            // Ends are exclusive, so overlays that merely touch do not meet: 0x10 bytes at 0x800
            // end at 0x810, where the next may begin.
            if (b.target != o.target || b_end <= o.offset || o_end <= b.offset)
                continue;
            // An exact repeat is dropped silently, whichever package it comes from, unlike a
            // repeated write. If only the expected hashes differ, the overlay is not dropped here,
            // as the bytes agree.
            if (b.offset == o.offset && b.data == o.data && b.expected_sha256 == o.expected_sha256) {
                keep = false;
                break;
            }
            for (u64 x = std::max(b.offset, o.offset); x < std::min(b_end, o_end); x++)
                if (b.data[x - b.offset] != o.data[x - o.offset]) {
                    report_byte(plan, " collides at ", o.target, x, o.package, o.feature, b.package, b.feature);
                    keep = false;
                    break;
                }
        }
        if (keep)
            accepted.push_back(std::move(o));
    }
    plan.overlays = std::move(accepted);
}

}  // namespace

const char* mod_target_name(ModPatchTarget target)
{
    switch (target) {
    case ModPatchTarget::main_exe:
        return "main_exe";
    case ModPatchTarget::disc_raw:
        return "disc_raw";
    default:
        return "disc_user";
    }
}

std::string byte_resource(ModPatchTarget target, u64 address)
{
    // The longest text, a nine-character name with two 16-digit numbers, takes 47 characters and
    // the terminator, so it fits.
    char text[80];
    std::snprintf(text, sizeof text, "%s:0x%llx-0x%llx", mod_target_name(target),
                  static_cast<unsigned long long>(address), static_cast<unsigned long long>(address + 1));
    return text;
}

void mod_plan_check_conflicts(ModResolution& plan)
{
    check_derived_discs(plan);
    check_plugins(plan);
    // Writes go before overlays, because an overlay must not be refused over a write that was
    // itself dropped.
    check_writes(plan);
    check_overlays(plan);
}

}  // namespace KivrelV4

// The canonical text of a finished plan: the source disc and everything the plan changes, one line an
// item, in a fixed order. Peers compare its SHA-256, so its form is a contract: every byte of it is
// fixed here. What runs only on a netplay host is left out, since it does not change the content.
#include <cstdio>

#include "mods/mod_plan_steps.h"

namespace KivrelV4 {

namespace {

// Lowercase, without prefix or padding, so a value has exactly one spelling: 2050 becomes 802 and
// zero becomes 0.
std::string hex(u64 value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

void package_lines(const ModPackage& p, const ModSelections& effective, std::string& text)
{
    bool shown = false;
    // A package with no features, or with host-only ones alone, adds no lines here, not even its
    // version.
    for (const ModFeature& f : p.features)
        shown = shown || !f.host_only;
    if (!shown)
        return;
    text += p.id + "@" + p.version + "\n";
    const auto entry = effective.find(p.id);
    const ModSelection& s = mod_selection_or_empty(effective, p.id);
    for (const ModFeature& f : p.features) {
        if (f.host_only)
            continue;
        // Without an entry in the effective selections, the feature's own default is shown;
        // otherwise the state is worked out from the selection.
        const bool on = entry == effective.end() ? f.default_enabled : mod_feature_effective_state(p, s, f);
        text += "feature:" + f.id + "=" + (on ? "enabled" : "disabled") + "\n";
        // Options are listed even when their feature is disabled, so changing one still changes
        // the text.
        for (const ModOption& o : p.options)
            if (o.feature == f.id)
                text += "feature:" + f.id + ":" + o.id + "=" + effective_option_value(p, s, f.id, o.id) + "\n";
    }
}

}  // namespace

std::string mod_plan_fingerprint_text(const ModResolution& plan, const ModSelections& effective,
                                      const std::string& disc_sha256)
{
    std::string text = "source_disc=" + disc_sha256 + "\n";
    // Lists are walked as they stand, without sorting, so the same items contributed in another
    // order give another text.
    for (const ModPackage* p : plan.packages)
        package_lines(*p, effective, text);
    for (const ModResolution::Write& w : plan.writes) {
        if (w.fields.empty()) {
            text += std::string(mod_target_name(w.target)) + "@" + hex(w.address) + ":" + hex_bytes(w.expected) + ">" +
                    hex_bytes(w.bytes);
        } else {
            // The prefix and the separate guard and field lists keep a sparse write distinct from
            // a whole-range one. Field offsets are relative to the address and in hex, so a field
            // at offset 16 starts with 10=.
            text += std::string("sparse_") + mod_target_name(w.target) + "@" + hex(w.address) +
                    ":guard=" + hex_bytes(w.expected) + ":owned=";
            for (const ModResolution::Write::Field& f : w.fields)
                text += hex(f.offset) + "=" + hex_bytes(f.bytes) + ",";
        }
        text += ":" + w.package + ":" + w.feature + "\n";
    }
    // The payload's bytes are represented by their hash, which was checked against them when the
    // overlay was added.
    for (const ModResolution::Overlay& o : plan.overlays)
        text += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
                hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package + ":" + o.feature + "\n";
    for (const ModResolution::DerivedDisc& d : plan.derived_discs)
        text += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
                d.output_sha256 + ":" + d.package + "\n";
    for (const ModResolution::Plugin& l : plan.plugins)
        if (!l.netplay_host_only)
            text += "plugin:" + l.id + ":" + l.package + ":" + l.feature + "\n";
    for (const ModResolution::Resource& r : plan.resources) {
        text += "resource:" + r.package + ":" + r.feature + ":" + r.id + "=";
        // Verified media is identified by format, length and hash, so the path it was loaded from
        // does not enter.
        if (r.content)
            text += r.format + ":" + std::to_string(r.content->size()) + ":" + r.sha256;
        else
            text += r.path.string();
        text += "\n";
    }
    return text;
}

}  // namespace KivrelV4

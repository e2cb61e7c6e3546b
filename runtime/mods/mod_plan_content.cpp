// What a package adds to a plan besides byte writes: its derived disc, the disc ranges its overlays
// replace, the trusted plug-ins it switches on and the files and folders its features read. Verified
// media is loaded once per package and shared by every entry and every copy of the plan.
#include <algorithm>
#include <tuple>

#include "mods/mod_media.h"
#include "mods/mod_plan_steps.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_resource_paths.h"
#include "mods/mod_versions.h"

namespace KivrelV4 {

namespace {

using Content = std::shared_ptr<const std::vector<u8>>;

// The verified media of one package, each loaded at most once.
class ContentLoader {
public:
    // Holds references, so the package and selection must outlive the loader; one loader serves
    // one such pair, which is why the cache key needs only feature and resource id.
    ContentLoader(const ModPackage& p, const ModSelection& s) : package(p), selection(s) {}

    bool load(const ModResource& r, Content& out, std::string& error)
    {
        const auto key = std::make_pair(r.feature, r.id);
        const auto known = cache.find(key);
        if (known != cache.end()) {
            out = known->second;
            return true;
        }
        const std::filesystem::path path = effective_resource_path(package, selection, r.feature, r.id, {});
        if (!load_mod_media(path, r.format, r.size, r.sha256, out, &error))
            return false;
        // Only successes are remembered: a failed load is tried again, and reported again, for the
        // next entry that uses it.
        cache[key] = out;
        return true;
    }

private:
    const ModPackage& package;
    const ModSelection& selection;
    std::map<std::pair<std::string, std::string>, Content> cache;
};

// An entry of a feature applies while the feature is on and its option conditions hold.
bool applies(const ModPackage& p, const ModSelection& s, const std::string& feature,
             const std::map<std::string, std::string>& conditions)
{
    return mod_feature_on(p, s, feature) && conditions_match(p, s, feature, conditions);
}

// The state of another package's feature as the plan sees it: off unless that package is active.
bool other_feature_on(const ModPlanInputs& in, const std::string& package, const std::string& feature)
{
    // An inactive package counts as off whatever its selection says, so a condition asking for its
    // feature to be off is met.
    const auto q = in.active->find(package);
    return q != in.active->end() && mod_feature_on(*q->second, mod_selection_or_empty(*in.effective, package), feature);
}

template <typename Entry>
std::vector<const Entry*> in_order(std::vector<const Entry*> entries)
{
    // The sort is stable so that entries of equal order keep the package's own order; the result
    // decides which side of a conflict survives and shows in the fingerprint.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry* a, const Entry* b) { return a->order < b->order; });
    return entries;
}

void add_overlays(const ModPlanInputs& in, const ModPackage& p, const ModSelection& s, ContentLoader& loader,
                  ModResolution& plan)
{
    std::vector<const ModOverlay*> selected;
    for (const ModOverlay& o : p.overlays) {
        // With preparation deferred, only overlays that draw on a resource wait; those with a file
        // of their own are still added.
        if (in.defer_prepared_media && !p.prepare.empty() && !o.resource.empty())
            continue;
        if (!applies(p, s, o.feature, o.conditions))
            continue;
        // The other feature's state must equal the wanted one: with `when_feature_enabled` false,
        // the overlay is used only while that feature is off.
        if (o.has_when_feature &&
            other_feature_on(in, o.when_feature_package, o.when_feature_feature) != o.when_feature_enabled)
            continue;
        selected.push_back(&o);
    }
    for (const ModOverlay* o : in_order(std::move(selected))) {
        std::vector<u8> payload;
        std::string failure;
        if (!o->resource.empty()) {
            const ModResource* r = find_resource(p, o->feature, o->resource);
            Content content;
            // Testing the offset first keeps the subtraction from wrapping. In 100 bytes of media,
            // offset 90 leaves 10, so a size of 10 fits and 20 is refused.
            if (r && loader.load(*r, content, failure) && o->resource_offset <= content->size() &&
                content->size() - o->resource_offset >= o->size) {
                const auto from = content->begin() + static_cast<long>(o->resource_offset);
                payload.assign(from, from + static_cast<long>(o->size));
            } else if (failure.empty()) {
                // Reached when the resource is not declared or the slice does not fit; a message
                // from the loader itself is kept instead.
                failure = "overlay resource is unavailable or out of bounds";
            }
        } else {
            read_file(o->file, payload, &failure);
        }
        if (!failure.empty()) {
            plan.errors.push_back(p.id + "/" + o->feature + ": " + failure);
            continue;
        }
        // Size and hash are checked on the slice itself, since the hash of the whole media does
        // not tell whether the right part was taken.
        if (payload.size() != o->size || fingerprint_text(payload) != o->sha256) {
            plan.errors.push_back(p.id + "/" + o->feature + ": overlay payload changed after installation");
            continue;
        }
        // Filled by position, so the values must follow the member order of
        // ModResolution::Overlay.
        plan.overlays.push_back(
            {o->target, o->offset, std::move(payload), o->sha256, o->expected_sha256, p.id, o->feature});
    }
}

void add_plugins(const ModPackage& p, const ModSelection& s, ModResolution& plan)
{
    std::vector<const ModPlugin*> selected;
    for (const ModPlugin& l : p.plugins)
        if (applies(p, s, l.feature, l.conditions))
            selected.push_back(&l);
    for (const ModPlugin* l : in_order(std::move(selected))) {
        if (!mod_plugin_registered(l->id)) {
            plan.errors.push_back(p.id + "/" + l->feature + ": trusted plugin is unavailable: " + l->id);
            continue;
        }
        plan.plugins.push_back({l->id, p.id, l->feature, l->netplay_local_view, l->netplay_input,
                                l->netplay_host_output, l->netplay_host_only});
    }
}

void add_resources(const ModPlanInputs& in, const ModPackage& p, const ModSelection& s, ContentLoader& loader,
                   ModResolution& plan)
{
    for (const ModResource& r : p.resources) {
        // Unlike overlays, every resource of a package with a `prepare` entry is left out while
        // preparation is deferred.
        if (r.input_only || (in.defer_prepared_media && !p.prepare.empty()))
            continue;
        if (!mod_feature_on(p, s, r.feature))
            continue;
        const std::filesystem::path path = effective_resource_path(
            p, s, r.feature, r.id, in.manager->generated_resource_default(p.id, r.feature, r.id));
        // An optional resource without a path is skipped silently; a required one is an error.
        if (path.empty()) {
            if (r.required)
                plan.errors.push_back(p.id + "/" + r.feature + ": required resource not selected: " + r.id);
            continue;
        }
        ModResolution::Resource resource{p.id, r.feature, r.id, path, r.format, r.sha256, nullptr};
        // Without a declared hash, `content` stays null and the resource is known by its path
        // alone.
        if (!r.sha256.empty()) {
            std::string failure;
            if (!loader.load(r, resource.content, failure)) {
                plan.errors.push_back(p.id + "/" + r.feature + ": " + r.id + ": " + failure);
                continue;
            }
        }
        plan.resources.push_back(std::move(resource));
    }
}

}  // namespace

void mod_plan_add_derived_discs(const ModPackage& p, const ModSelection& s, ModResolution& plan)
{
    // Only a package whose first feature is marked legacy can give a derived disc. The selection's
    // own switch is tested instead of a feature's, and the conditions are read under the feature
    // id "legacy".
    if (p.features.empty() || !p.features[0].legacy || !s.enabled)
        return;
    for (const ModDerivedDisc& d : p.derived_discs)
        if (conditions_match(p, s, "legacy", d.conditions))
            plan.derived_discs.push_back({d.kind, d.patch, d.patch_sha256, d.output_size, d.output_sha256, p.id});
}

void mod_plan_add_content(const ModPlanInputs& in, const ModPackage& p, const ModSelection& s, ModResolution& plan)
{
    // One loader serves overlays and resources, so media used by both is loaded once. Overlays
    // copy their slice out of it, while resources share the whole buffer.
    ContentLoader loader(p, s);
    add_overlays(in, p, s, loader, plan);
    add_plugins(p, s, plan);
    add_resources(in, p, s, loader, plan);
}

}  // namespace KivrelV4

// The resource picks of the mod feature page and the walk over a feature's missing required files.
#include "launcher/ui/mod_resources.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher/launcher_model.h"
#include "launcher/model_text.h"
#include "launcher/ui/mod_records.h"
#include "launcher/ui/pickers.h"

namespace {

// Shown by `mod_note_error` when the provider has no error function or gives no text.
const char* const k_mod_failed = "The mod operation failed.";

// Reads back the resource `resource_id` of the feature; false when the provider no longer lists it.
bool read_resource(const TrenloLauncherCModProvider* p, const std::string& package, const std::string& feature,
                   const std::string& resource_id, TrenloLauncherCModResource* out)
{
    // Both functions are optional in the provider; without either one the resource counts as not
    // listed.
    if (!p->feature_resource_count || !p->feature_resource_get)
        return false;
    const i32 n = p->feature_resource_count(p->user, package.c_str(), feature.c_str());
    for (i32 i = 0; i < n; ++i) {
        // Cleared before each read so that nothing of the previous entry shows through in fields
        // the provider leaves alone. After a false return `out` may still hold the last entry
        // tried, so callers use it only on true.
        std::memset(out, 0, sizeof *out);
        if (!p->feature_resource_get(p->user, package.c_str(), feature.c_str(), i, out))
            continue;
        mod_end_record(*out);
        if (resource_id == out->id)
            return true;
    }
    return false;
}

// The status line after a path was stored: storing checks nothing, so the resource is read back and its own
// verdict shown.
void note_stored(LauncherModel* m, const TrenloLauncherCModProvider* p, const std::string& package,
                 const std::string& feature, const std::string& resource_id, const std::string& label)
{
    TrenloLauncherCModResource r{};
    // The provider's verdict is shown only when the resource was found, is not ok and has a status
    // text, as "label: status". In the other cases, including a resource that is no longer listed,
    // the line says it was selected.
    if (read_resource(p, package, feature, resource_id, &r) && !r.ok && r.status[0])
        lm_copy_text(m->mod_status, (label + ": " + r.status).c_str());
    else
        lm_copy_text(m->mod_status, (label + " selected. Changes apply on PLAY.").c_str());
}

}  // namespace

void mod_note_error(LauncherModel* model)
{
    if (!model)
        return;
    const TrenloLauncherCModProvider* p = model->mod_provider;
    // The provider's function is asked only when there is a provider and it has one; a null text
    // falls through to the fixed sentence below.
    const char* text = p && p->error ? p->error(p->user) : nullptr;
    lm_copy_text(model->mod_status, lm_has_text(text) ? text : k_mod_failed);
}

std::vector<std::string> mod_resource_patterns(const char* patterns)
{
    // Cuts at commas in one pass. "*.bin,,*.img" gives "*.bin" and "*.img"; blanks around a piece
    // are kept. Null and "" both give an empty list.
    std::vector<std::string> out;
    if (!patterns)
        return out;
    const char* start = patterns;
    for (const char* c = patterns;; ++c) {
        // The terminator closes the last piece just as a comma does, so it is handled before the
        // loop ends.
        if (*c == ',' || *c == '\0') {
            if (c > start)
                out.emplace_back(start, c);
            if (*c == '\0')
                break;
            start = c + 1;
        }
    }
    return out;
}

bool mod_resource_is_folder(const TrenloLauncherCModResource& resource)
{
    // The length is bounded by the field, so this also works on a record whose texts have not been
    // ended yet. The comparison is exact: "Folder" counts as a file.
    const size_t n = strnlen(resource.format, sizeof resource.format);
    const std::string kind(resource.format, n);
    return kind == "directory" || kind == "folder";
}

void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const TrenloLauncherCModResource& resource, ModResourceFollowUp follow_up)
{
    // On this early return the follow-up is not called and the status line stays as it was.
    if (!model || !model->mod_provider || !model->mod_provider->feature_resource_set_path)
        return;
    // The caller's record is const, so the texts are ended in a copy.
    TrenloLauncherCModResource r = resource;
    mod_end_record(r);
    const TrenloLauncherCModProvider* p = model->mod_provider;
    // The answer may come frames later, after the page's records are gone: it keeps copies of its own.
    PickCallback answer = [model, p, package = std::string(package_id ? package_id : ""),
                           feature = std::string(feature_id ? feature_id : ""), id = std::string(r.id),
                           label = std::string(r.label), follow_up = std::move(follow_up)](const char* path) {
        // A cancel stores nothing and leaves `mod_status` alone; the follow-up then gets a null
        // path and false. The callback keeps `model` and the provider as bare pointers, so both
        // have to outlive the open picker.
        bool stored = false;
        if (path) {
            stored = p->feature_resource_set_path(p->user, package.c_str(), feature.c_str(), id.c_str(), path) != 0;
            if (stored)
                note_stored(model, p, package, feature, id, label);
            else
                mod_note_error(model);
        }
        // Runs after the status line is written, so a follow-up can replace that line, as
        // `prompt_missing_mod_resources` does for a cancel.
        if (follow_up)
            follow_up(path, stored);
    };
    if (mod_resource_is_folder(r))
        ui_pick_folder(model, r.label, nullptr, std::move(answer));
    else
        ui_pick_file(model, r.label, mod_resource_patterns(r.file_patterns),
                     r.file_description[0] ? r.file_description : nullptr, std::move(answer));
}

void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id, int start)
{
    if (!model || !model->mod_provider)
        return;
    const TrenloLauncherCModProvider* p = model->mod_provider;
    if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path)
        return;
    const std::string package = package_id ? package_id : "";
    const std::string feature = feature_id ? feature_id : "";
    const i32 n = p->feature_resource_count(p->user, package.c_str(), feature.c_str());
    // The loop only finds the next resource to ask for; the walk itself goes on through the
    // follow-up. With 0 required, 1 optional and 2 required, none having a path, it asks for 0,
    // and once that is stored starts again at 1 and asks for 2. A negative start counts as 0.
    for (i32 i = start < 0 ? 0 : start; i < n; ++i) {
        TrenloLauncherCModResource r{};
        if (!p->feature_resource_get(p->user, package.c_str(), feature.c_str(), i, &r))
            continue;
        mod_end_record(r);
        // Optional resources and those that already have a path are passed over.
        if (!r.required || r.path[0])
            continue;
        // A copy for the follow-up, because `r` is gone by the time the picker answers.
        const std::string label = r.label;
        pick_mod_feature_resource(model, package.c_str(), feature.c_str(), r,
                                  [model, package, feature, i, label](const char* path, bool stored) {
                                      if (!path)
                                          lm_copy_text(
                                              model->mod_status,
                                              (label + " not selected. Select it under Files before PLAY.").c_str());
                                      else if (stored)
                                          prompt_missing_mod_resources(model, package.c_str(), feature.c_str(), i + 1);
                                  });
        // One picker at a time. If the provider refuses the path, the follow-up does nothing, so
        // the walk ends there with the provider's error in the status line.
        return;
    }
}

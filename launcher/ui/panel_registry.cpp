/*
 * Holds the constant table that ties each panel id to its draw function, and the lists that tell
 * which ids each console profile shows on each page. A page takes its id list from
 * launcher_panels_of and passes each id to launcher_panel_resolve, which checks it against the
 * list, looks it up in the registry and runs the entry's availability test on the model. Ids are
 * the only link between the tables and are compared as exact strings, so a misspelt id resolves to
 * null instead of failing to compile. The lookups return pointers into these tables, so callers
 * must not free them.
 */
#include "launcher/ui/panel_registry.h"

#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/model_bios.h"
#include "launcher/model_cards.h"
#include "launcher/ui/panels.h"

namespace {

bool avail_identity(const LauncherModel* m) { return m->game && m->game->identity_offered; }

// Memory cards on the disc consoles; elsewhere the game's own save file, when it keeps one.
bool avail_save(const LauncherModel* m)
{
    if (!m->profile)
        return false;
    return m->profile->disc_based || m->has_sram;
}

// Needs both the game's offer and at least one port with the pak enabled; the first enabled port
// settles it, and a port count of zero gives false.
bool avail_tpak(const LauncherModel* m)
{
    if (!m->game || !m->game->pak_panel_offered)
        return false;
    const i32 ports = launcher_model_pak_ports(m);
    for (i32 port = 0; port < ports; ++port)
        if (launcher_model_tpak_enabled(m, port))
            return true;
    return false;
}

// The panel covers two unrelated features, so either one alone is enough to show it.
bool avail_input(const LauncherModel* m)
{
    return launcher_model_multitap_available(m) || launcher_model_virtual_stylus_available(m);
}

bool avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m); }

bool avail_solar(const LauncherModel* m) { return m->game && m->game->solar_offered; }

// The entry with a null id must stay last, because launcher_panel_find stops only there. Ids must
// stay unique too, since the search returns the first match. A null test means the panel is
// available on every console whose list names it.
const LauncherPanel kPanelRegistry[] = {
    {"game", LAUNCHER_PAGE_DASHBOARD, 0, nullptr, panel_game_draw},
    {"controller", LAUNCHER_PAGE_DASHBOARD, 1, nullptr, panel_controller_draw},
    {"identity", LAUNCHER_PAGE_DASHBOARD, 1, avail_identity, panel_identity_draw},
    {"save", LAUNCHER_PAGE_DASHBOARD, 2, avail_save, panel_save_draw},
    {"tpak", LAUNCHER_PAGE_DASHBOARD, 1, avail_tpak, panel_tpak_draw},
    {"video", LAUNCHER_PAGE_SETTINGS, 0, nullptr, panel_video_draw},
    {"audio", LAUNCHER_PAGE_SETTINGS, 1, nullptr, panel_audio_draw},
    {"input", LAUNCHER_PAGE_SETTINGS, 1, avail_input, panel_input_draw},
    {"system", LAUNCHER_PAGE_SETTINGS, 1, avail_system, panel_system_draw},
    {"solar", LAUNCHER_PAGE_SETTINGS, 1, avail_solar, panel_solar_draw},
    {"hotkeys", LAUNCHER_PAGE_SETTINGS, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", LAUNCHER_PAGE_CONTROLLER, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Every list ends with a null pointer, which stops the walk in launcher_panel_resolve. That
// function does not compare an entry's page with the list's, so a list should name only panels
// registered for its own page.
const char* const kPanelsDashboardPsx[] = {"game", "controller", "save", nullptr};
const char* const kPanelsDashboardN64[] = {"game", "controller", "tpak", nullptr};
const char* const kPanelsDashboardNds[] = {"game", "controller", "identity", nullptr};
const char* const kPanelsDashboardCommon[] = {"game", "controller", nullptr};
const char* const kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kPanelsSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPanelsSettingsN64[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsGenesis[] = {"video", "audio", nullptr};
const char* const kPanelsSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kPanelsSettingsNes[] = {"video", "audio", "system", nullptr};
const char* const kPanelsSettingsGb[] = {"video", "audio", "system", nullptr};
const char* const kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};
const char* const kPanelsSettingsStub[] = {"video", "audio", "hotkeys", nullptr};
const char* const kPanelsControllerCommon[] = {"controller_config", nullptr};

// Each profile's lists, by profile id. The profile records live with the model below this library; the
// lists name this library's panels, so they are bound here.
struct ProfilePanels {
    const char* profile;
    // Indexed directly by LAUNCHER_PAGE_*, so the order must be dashboard, settings, controller.
    const char* const* lists[3];
};
const ProfilePanels kProfilePanels[] = {
    {"psx", {kPanelsDashboardPsx, kPanelsSettingsPsx, kPanelsControllerCommon}},
    {"snes", {kPanelsDashboardCommon, kPanelsSettingsSnes, kPanelsControllerCommon}},
    {"n64", {kPanelsDashboardN64, kPanelsSettingsN64, kPanelsControllerCommon}},
    {"genesis", {kPanelsDashboardCommon, kPanelsSettingsGenesis, kPanelsControllerCommon}},
    {"gba", {kPanelsDashboardCommon, kPanelsSettingsGba, kPanelsControllerCommon}},
    {"nes", {kPanelsDashboardCommon, kPanelsSettingsNes, kPanelsControllerCommon}},
    {"gbc", {kPanelsDashboardCommon, kPanelsSettingsGb, kPanelsControllerCommon}},
    {"gb", {kPanelsDashboardCommon, kPanelsSettingsGb, kPanelsControllerCommon}},
    {"nds", {kPanelsDashboardNds, kPanelsSettingsNds, kPanelsControllerCommon}},
    {"smsgg", {kPanelsDashboardCommon, kPanelsSettingsStub, kPanelsControllerCommon}},
    {"vb", {kPanelsDashboardCommon, kPanelsSettingsStub, kPanelsControllerCommon}},
};
// Its null profile id is never compared, as this record stands outside the searched array.
const ProfilePanels kProfilePanelsCommon = {nullptr,
                                            {kPanelsDashboardCommon, kPanelsSettingsStub, kPanelsControllerCommon}};

}  // namespace

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id)
{
    if (!id)
        return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->id; ++p)
        if (std::strcmp(p->id, id) == 0)
            return p;
    return nullptr;
}

bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model)
{
    if (!panel)
        return false;
    if (!panel->available)
        return true;
    // The tests dereference the model unchecked, so a null model must be stopped here; it hides
    // only the panels that have a test.
    return model && panel->available(model);
}

const char* const* launcher_panels_of(const LauncherSystemProfile* profile, int page)
{
    // The bounds guard the index into lists, which has three elements.
    if (page < LAUNCHER_PAGE_DASHBOARD || page > LAUNCHER_PAGE_CONTROLLER)
        return nullptr;
    // For example, profile "nds" with page 1 yields kPanelsSettingsNds, while an id absent from
    // the table falls through to the common record.
    if (profile && profile->id)
        for (const ProfilePanels& p : kProfilePanels)
            if (std::strcmp(p.profile, profile->id) == 0)
                return p.lists[page];
    return kProfilePanelsCommon.lists[page];
}

// Membership in the list comes first: "tpak" is in the registry, yet resolving it against
// kPanelsDashboardCommon gives null whatever the model says.
const LauncherPanel* launcher_panel_resolve(const char* const* list, const char* id, const LauncherModel* model)
{
    if (!list || !id)
        return nullptr;
    for (const char* const* entry = list; *entry; ++entry) {
        if (std::strcmp(*entry, id) != 0)
            continue;
        const LauncherPanel* panel = launcher_panel_find(id);
        return launcher_panel_available(panel, model) ? panel : nullptr;
    }
    return nullptr;
}

// The mods view, its feature page, the resource prompts and the option editors in a real Dear ImGui context
// without a window, over a mod provider of the test's own (tests/support/fake_mod_provider.h), and once over
// the game's own provider with a mods folder the test writes. What a page
// said is read back from the frame's draw lists; what a click did, from the provider's log and the model.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/mod_jobs.h"
#include "launcher/open_url.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/mod_option_editors.h"
#include "launcher/ui/mod_resources.h"
#include "launcher/ui/page_features.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/views.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "mods/zip_fixture.h"
#include "support/dialog_recorder.h"
#include "support/fake_mod_provider.h"
#include "support/headless_ui.h"
#include "support/temp_dir.h"
#include "support/ui_drawn_text.h"

namespace KV_TEST_FILE {

using Args = std::vector<std::string>;

// A headless ImGui context with the launcher's theme, a model over the fake provider, and frames of a page.
struct Mods {
    headless_ui::Ui ui{ImVec2(1100, 800)};
    LauncherTheme& theme = ui.theme;
    FakeModProvider fake;
    TrenloLauncherCModProvider table{};
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    std::vector<UiDrawnText> runs;

    Mods()
    {
        info.platform_name = "PLAYSTATION";
        launcher_model_init(m.get(), nullptr, &info, nullptr);
        // Mods may change: the disc is chosen and accepted.
        m->rom_loaded = true;
        std::strcpy(m->rom_path, "/games/disc.cue");
        m->disc_verdict = 1;
    }
    // Takes the provider's table as the fake's flags make it.
    void attach()
    {
        table = fake.table();
        m->mod_provider = &table;
    }
    // One frame of `draw` in a 1100 x 800 window; the drawn text in `runs`.
    void frame(const std::function<void()>& draw)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1100, 800));
        ImGui::Begin("pg", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw();
        ImGui::End();
        ImGui::Render();
        runs = ui_drawn_texts();
    }
    void view()
    {
        frame([this] { draw_mods_view(m.get(), theme); });
    }
    std::string said() const { return ui_drawn_joined(runs); }
    bool shows(const std::string& text) const { return ui_drawn_find(runs, text) != nullptr; }
    // Whether a window whose name holds `window` drew the text.
    bool shows_in(const std::string& window, const std::string& text) const
    {
        for (const UiDrawnText& r : runs)
            if (r.window.find(window) != std::string::npos && r.text.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Moves the pointer to the middle of the drawn `text` and clicks there (press, release, a settling frame).
    void click(const std::string& text, const std::function<void()>& draw)
    {
        const UiDrawnText* at = ui_drawn_find(runs, text);
        ASSERT_NE(at, nullptr) << "no \"" << text << "\" in:\n" << said();
        click_at(*at, draw);
    }
    // The same on one run of text (a copy: the frames replace `runs`).
    void click_at(const UiDrawnText at, const std::function<void()>& draw)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((at.min.x + at.max.x) / 2, (at.min.y + at.max.y) / 2);
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
        frame(draw);
    }
    // The last run that reads exactly `text` (a dialog's button is drawn after the page's).
    const UiDrawnText* last_run(const std::string& text) const
    {
        const UiDrawnText* found = nullptr;
        for (const UiDrawnText& r : runs)
            if (r.text == text)
                found = &r;
        return found;
    }
    void click_in_view(const std::string& text)
    {
        click(text, [this] { draw_mods_view(m.get(), theme); });
    }
    void hover(const std::string& text, const std::function<void()>& draw)
    {
        const UiDrawnText* at = ui_drawn_find(runs, text);
        ASSERT_NE(at, nullptr) << "no \"" << text << "\" in:\n" << said();
        ImGui::GetIO().MousePos = ImVec2((at->min.x + at->max.x) / 2, (at->min.y + at->max.y) / 2);
        frame(draw);
        frame(draw);
    }
    // The texts drawn in the tooltip window, if one is open.
    std::string tooltip() const
    {
        std::string out;
        for (const UiDrawnText& r : runs)
            if (r.window.find("##Tooltip") != std::string::npos)
                out += r.text + "\n";
        return out;
    }
};

FakeModPackage package(const std::string& id, const std::string& name)
{
    FakeModPackage k;
    k.id = id;
    k.name = name;
    return k;
}

FakeModFeature feature(const std::string& package_id, const std::string& id, const std::string& name,
                       const std::string& group = "")
{
    FakeModFeature f;
    f.package_id = package_id;
    f.id = id;
    f.name = name;
    f.group = group;
    f.package_name = package_id;
    return f;
}

// ---------------------------------------------------------------------------------------------------------
// The installed-packages page.

TEST(LauncherModsView, InstalledPackagesListSearchSelectionAndOptions)
{
    struct Case {
        const char* rule;
        std::function<void(Mods&)> setup;
        std::function<void(Mods&)> check;
    };
    const std::vector<Case> cases = {
        {"without feature operations only the installed list shows, with its state and the Enabled box",
         [](Mods& t) {
             t.fake.has_features = false;
             t.fake.packages = {package("a", "Alpha"), package("b", "Beta")};
             t.fake.packages[0].enabled = true;
         },
         [](Mods& t) {
             EXPECT_TRUE(t.shows("[enabled]")) << t.said();
             EXPECT_TRUE(t.shows("[disabled]"));
             EXPECT_TRUE(t.shows("Enabled"));
             EXPECT_FALSE(t.shows("Installed packages")) << "no page choice without features";
             t.click_in_view("Enabled");
             EXPECT_EQ(t.fake.calls("enable"), (Args{"enable a 0"}));
         }},
        {"a word only an option's help holds lists the package and shows only that option",
         [](Mods& t) {
             t.fake.has_features = false;
             FakeModPackage k = package("a", "Alpha");
             k.options = {{.id = "speed", .label = "Speed", .help = "How fast the zeppelin flies", .type = 0},
                          {.id = "size", .label = "Size", .help = "How big", .type = 0}};
             t.fake.packages = {k, package("z", "Zed")};
             std::strcpy(t.m->mod_search, "zeppelin");
         },
         [](Mods& t) {
             EXPECT_TRUE(t.shows("Alpha")) << t.said();
             EXPECT_FALSE(t.shows("Zed"));
             EXPECT_TRUE(t.shows("Speed"));
             EXPECT_FALSE(t.shows("Size"));
             EXPECT_EQ(t.m->mod_selected, 0) << "the selection stays where it was: index 0 is listed";
         }},
        {"a choice whose value matches no entry previews the raw value",
         [](Mods& t) {
             t.fake.has_features = false;
             FakeModPackage k = package("a", "Alpha");
             k.options = {{.id = "mode",
                           .label = "Mode",
                           .value = "turbo",
                           .type = 1,
                           .choices = {{"slow", "Slow"}, {"fast", "Fast"}}}};
             t.fake.packages = {k};
         },
         [](Mods& t) {
             EXPECT_TRUE(t.shows("turbo")) << t.said();
             EXPECT_FALSE(t.shows("Slow"));
         }},
        {"a search hiding the selected package keeps its details shown",
         [](Mods& t) {
             t.fake.has_features = false;
             t.fake.packages = {package("a", "Alpha"), package("b", "Beta")};
             t.fake.packages[1].description = "The second one";
             t.m->mod_selected = 1;
             std::strcpy(t.m->mod_search, "alpha");
         },
         [](Mods& t) {
             EXPECT_EQ(t.m->mod_selected, 1);
             EXPECT_TRUE(t.shows("The second one")) << t.said();
             EXPECT_TRUE(t.shows("Alpha"));
         }},
        {"one failed package reads in the singular, with its name and error",
         [](Mods& t) {
             t.fake.has_failures = true;
             t.fake.failures = {{"broken-pack", "manifest.toml: missing id"}};
         },
         [](Mods& t) {
             EXPECT_TRUE(t.shows("1 mod package could not be loaded")) << t.said();
             EXPECT_TRUE(t.shows("broken-pack"));
             EXPECT_TRUE(t.shows("manifest.toml: missing id"));
         }},
        {"two failed packages read in the plural",
         [](Mods& t) {
             t.fake.has_failures = true;
             t.fake.failures = {{"one", ""}, {"two", ""}};
         },
         [](Mods& t) { EXPECT_TRUE(t.shows("2 mod packages could not be loaded")) << t.said(); }},
        {"a package's boolean stored as \"TRUE\" shows on, as the mod reads it, and a click writes \"false\"",
         [](Mods& t) {
             t.fake.has_features = false;
             FakeModPackage k = package("a", "Alpha");
             k.options = {{.id = "on", .label = "Turbo", .value = "TRUE", .type = 0}};
             t.fake.packages = {k};
         },
         [](Mods& t) {
             t.click_in_view("Turbo");
             EXPECT_EQ(t.fake.calls("set_option"), (Args{"set_option a/on false"}));
         }},
        {"a package option's failed change shows the provider's reason",
         [](Mods& t) {
             t.fake.has_features = false;
             FakeModPackage k = package("a", "Alpha");
             k.options = {{.id = "on", .label = "Turbo", .value = "false", .type = 0}};
             t.fake.packages = {k};
             t.fake.fail = {"set_option"};
         },
         [](Mods& t) {
             t.click_in_view("Turbo");
             EXPECT_EQ(t.fake.calls("set_option"), (Args{"set_option a/on true"}));
             EXPECT_STREQ(t.m->mod_status, "provider says no");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Mods t;
        c.setup(t);
        t.attach();
        t.m->mod_tab = 1;
        t.view();
        t.view();
        c.check(t);
    }
}

TEST(LauncherModsView, RemovingAPackageMovesTheSelectionBackOneUnlessItIsTheFirst)
{
    struct Case {
        int selected, expected;
    };
    for (const Case c : {Case{0, 0}, Case{3, 2}}) {
        Mods t;
        for (const char* id : {"a", "b", "c", "d"}) {
            t.fake.packages.push_back(package(id, std::string("Pack ") + id));
            t.fake.packages.back().removable = true;
        }
        t.attach();
        t.m->mod_tab = 1;
        t.m->mod_selected = c.selected;
        t.view();
        t.click_in_view("Remove");
        ASSERT_TRUE(t.shows("from this installation?")) << t.said();
        // The modal's own "Remove" is the last one drawn.
        const UiDrawnText* confirm = t.last_run("Remove");
        ASSERT_NE(confirm, nullptr);
        t.click_at(*confirm, [&t] { draw_mods_view(t.m.get(), t.theme); });
        const std::string removed = std::string(1, static_cast<char>('a' + c.selected));
        EXPECT_EQ(t.fake.calls("remove"), (Args{"remove " + removed + " 1.0"}));
        EXPECT_EQ(t.m->mod_selected, c.expected);
        EXPECT_FALSE(t.shows("Pack " + removed)) << "the removed package left the list";
        EXPECT_FALSE(t.shows("from this installation?")) << "the dialog closed";
    }
}

TEST(LauncherModsView, ArchiveInstallCallsTheProviderOnlyForAPickAndSaysHowItWent)
{
    struct Case {
        const char* path;
        bool fails, has_error;
        const char* status;
    };
    const Case cases[] = {
        {nullptr, false, true, ""},
        {"/downloads/pack.daduzi", false, true, "Package installed. Changes apply when you press PLAY."},
        {"/downloads/pack.daduzi", true, true, "provider says no"},
        {"/downloads/pack.daduzi", true, false, "The mod operation failed."},
    };
    for (const Case& c : cases) {
        Mods t;
        t.fake.has_error = c.has_error;
        if (c.fails)
            t.fake.fail = {"install"};
        t.attach();
        mod_install_callback(t.m.get())(c.path);
        EXPECT_EQ(t.fake.calls("install"), c.path ? Args{std::string("install ") + c.path} : Args{});
        EXPECT_STREQ(t.m->mod_status, c.status);
    }
}

TEST(LauncherModsView, TheInstallButtonAsksForTheProvidersArchiveKindAndInstallsThePick)
{
    DialogRecorder recorder("zenity");
    recorder.reply("/downloads/pack.daduzi");
    Mods t;
    t.fake.has_features = false;
    t.attach();
    t.view();
    t.click_in_view("Install .daduzi");
    const auto runs = recorder.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (Args{"--file-selection", "--title=Install Mod Package",
                             "--file-filter=Kivrel mod package (.daduzi) | *.daduzi *.zip"}));
    EXPECT_EQ(t.fake.calls("install"), (Args{"install /downloads/pack.daduzi"}));
    EXPECT_STREQ(t.m->mod_status, "Package installed. Changes apply when you press PLAY.");
}

TEST(LauncherModsView, AnInstallRunsOnAWorkerWithItsProgressAndACancelWhileTheWindowDraws)
{
    static std::atomic<bool> started, cancelled;
    started = cancelled = false;
    Mods t;
    t.attach();
    t.table.install = [](void*, const char*) -> i32 {
        started = true;
        while (!cancelled)
            std::this_thread::yield();
        return 0;
    };
    t.table.install_progress = [](void*, u64* written, u64* total) -> i32 {
        *written = 3u << 20;
        *total = 12u << 20;
        return 1;
    };
    t.table.install_cancel = [](void*) { cancelled = true; };
    t.table.error = [](void*) -> const char* { return "install cancelled"; };

    mod_install_callback(t.m.get())("/downloads/big.zip");
    while (!started)
        std::this_thread::yield();
    t.view();
    EXPECT_TRUE(t.shows("big.zip: 3 of 12 MiB")) << "the window draws on, with the install's progress: " << t.said();
    if (t.shows("Cancel install"))
        t.click_in_view("Cancel install");
    else
        mod_install_cancel(t.m.get());  // never leave the worker waiting
    while (mod_install_running(t.m.get(), nullptr, nullptr, nullptr))
        std::this_thread::yield();
    EXPECT_STREQ(t.m->mod_status, "install cancelled");
    t.view();
    EXPECT_FALSE(t.shows("Cancel install")) << "the install button is back";
}

// ---------------------------------------------------------------------------------------------------------
// The feature page.

std::vector<std::string> listed_names(Mods& t)
{
    std::vector<std::string> names;
    for (const ModFeatureListItem& item : mod_feature_list(t.m.get()))
        names.push_back(item.feature.name);
    return names;
}

TEST(LauncherModFeatures, ListOrderSearchAndSelectionRepair)
{
    Mods t;
    t.fake.features = {feature("p2", "x", "Same", "Video"), feature("p1", "x", "Same", "Video"),
                       feature("p1", "g", "Grain", ""), feature("p1", "e", "Echo", "Audio"),
                       feature("p1", "z", "Zoom", "video")};
    t.fake.features[3].channel = 1;
    t.fake.features[4].channel = 2;
    t.attach();
    // The empty group ("General") sorts first; groups by bytes ("Video" before "video"); equal group and name
    // by package id.
    EXPECT_EQ(listed_names(t), (Args{"Grain", "Echo", "Same", "Same", "Zoom"}));
    const auto items = mod_feature_list(t.m.get());
    EXPECT_EQ(items[2].index, 1) << "p1's Same before p2's";

    struct Search {
        const char* text;
        Args names;
    };
    for (const Search& s : {Search{"exp", {"Echo"}}, Search{"EXP", {"Echo"}}, Search{"dev", {"Zoom"}},
                            Search{"VIDEO", {"Same", "Same", "Zoom"}}, Search{"p2", {"Same"}}}) {
        std::strcpy(t.m->mod_search, s.text);
        EXPECT_EQ(listed_names(t), s.names) << s.text;
    }
    // Only ASCII letters fold: "É" stays itself.
    t.fake.features[0].description = "Élan";
    t.attach();
    std::strcpy(t.m->mod_search, "élan");
    EXPECT_TRUE(listed_names(t).empty());
    t.m->mod_search[0] = '\0';

    t.m->mod_feature_selected = 40;
    mod_feature_list(t.m.get());
    EXPECT_EQ(t.m->mod_feature_selected, 4) << "past the end: clamped to the last index";

    // A selection the search hides stays; one no longer listed becomes the first sorted item.
    t.m->mod_feature_selected = 3;
    std::strcpy(t.m->mod_search, "zoom");
    mod_feature_list(t.m.get());
    EXPECT_EQ(t.m->mod_feature_selected, 3);
    t.m->mod_search[0] = '\0';
    t.fake.features[3].hidden = true;  // hidden and off: no longer listed
    t.table.hide_hidden_features = 1;
    mod_feature_list(t.m.get());
    EXPECT_EQ(t.m->mod_feature_selected, 2) << "Grain, the first sorted item";
}

TEST(LauncherModFeatures, ASearchOpensEveryGroupAndClearingItRestoresTheHeaders)
{
    Mods t;
    t.fake.features = {feature("p", "a", "Alpha", "Video"), feature("p", "b", "Bravo", "")};
    t.attach();
    auto page = [&t] { draw_mod_features(t.m.get(), t.theme); };
    t.frame(page);
    t.frame(page);
    EXPECT_TRUE(t.shows_in("mod_feature_list", "General")) << t.said();
    ASSERT_TRUE(t.shows_in("mod_feature_list", "Alpha"));
    t.click("Video", page);
    EXPECT_FALSE(t.shows_in("mod_feature_list", "Alpha")) << "the Video group closed\n" << t.said();
    std::strcpy(t.m->mod_search, "a");
    t.frame(page);
    EXPECT_TRUE(t.shows_in("mod_feature_list", "Alpha")) << "searching opens every group";
    t.m->mod_search[0] = '\0';
    t.frame(page);
    EXPECT_FALSE(t.shows_in("mod_feature_list", "Alpha")) << "cleared: the header's own state again";
    EXPECT_TRUE(t.shows_in("mod_feature_list", "Bravo"));
}

TEST(LauncherModFeatures, DisableAllIsAllOrNothingAndLeavesConcealedFeaturesOn)
{
    struct Case {
        const char* rule;
        int fail_at;
        Args enables;
        const char* status;
    };
    const Case cases[] = {
        {"all off, the concealed one left on",
         -1,
         {"feature_enable p/a 0", "feature_enable p/b 0", "feature_enable p/c 0", "feature_enable p/d 0",
          "feature_enable p/e 0"},
         "All mod features disabled. Changes apply on PLAY."},
        {"the third fails: the first two go back on, newest first",
         2,
         {"feature_enable p/a 0", "feature_enable p/b 0", "feature_enable p/c 0", "feature_enable p/b 1",
          "feature_enable p/a 1"},
         "provider says no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Mods t;
        for (const char* id : {"a", "b", "c", "d", "e"}) {
            t.fake.features.push_back(feature("p", id, id));
            t.fake.features.back().enabled = true;
        }
        t.fake.features.push_back(feature("p", "hidden", "Hidden"));
        t.fake.features.back().enabled = t.fake.features.back().hidden = true;
        t.fake.fail_feature_enable_at = c.fail_at;
        t.attach();
        t.table.hide_hidden_features = 1;
        mod_disable_all_features(t.m.get());
        EXPECT_EQ(t.fake.calls("feature_enable"), c.enables);
        EXPECT_STREQ(t.m->mod_status, c.status);
        EXPECT_TRUE(t.fake.feature("p", "hidden")->enabled);
    }
    // Nothing on at all still reports the same.
    Mods t;
    t.fake.features = {feature("p", "a", "A")};
    t.attach();
    mod_disable_all_features(t.m.get());
    EXPECT_TRUE(t.fake.calls("feature_enable").empty());
    EXPECT_STREQ(t.m->mod_status, "All mod features disabled. Changes apply on PLAY.");
}

TEST(LauncherModFeatures, SwitchingAFeatureNeedsTheProviderAndSaysWhyItFailed)
{
    struct Case {
        const char* rule;
        bool has_error, fails, mods_locked;
        Args enables;
        const char* status;
    };
    const Case cases[] = {
        {"a switch goes to the provider", true, false, false, {"feature_enable p/a 1"}, ""},
        {"a refused switch shows the provider's reason",
         true,
         true,
         false,
         {"feature_enable p/a 1"},
         "provider says no"},
        {"without an error text the fixed one",
         false,
         true,
         false,
         {"feature_enable p/a 1"},
         "The mod operation failed."},
        {"while mods may not change nothing is asked", true, false, true, {}, "provider says no"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Mods t;
        t.fake.features = {feature("p", "a", "A")};
        t.fake.has_error = c.has_error;
        if (c.fails)
            t.fake.fail = {"feature_enable"};
        t.attach();
        t.m->job_running = c.mods_locked;
        TrenloLauncherCModFeature f{};
        ASSERT_TRUE(t.table.feature_get(t.table.user, 0, &f));
        change_mod_feature(t.m.get(), f, true);
        EXPECT_EQ(t.fake.calls("feature_enable"), c.enables);
        EXPECT_STREQ(t.m->mod_status, c.status);
    }
    Mods t;
    change_mod_feature(t.m.get(), TrenloLauncherCModFeature{}, true);
    EXPECT_STREQ(t.m->mod_status, "The mod operation failed.") << "no provider at all";
}

TEST(LauncherModFeatures, TheCheckBoxSwitchesAndTheDetailsShowTheSelectedFeature)
{
    Mods t;
    t.fake.features = {feature("p", "a", "Alpha"), feature("p", "b", "Bravo")};
    t.fake.features[1].description = "Bravo's own words";
    t.fake.features[1].channel = 1;
    t.attach();
    t.m->mod_feature_selected = 1;
    t.view();
    t.view();
    EXPECT_TRUE(t.shows("Bravo's own words")) << t.said();
    EXPECT_TRUE(t.shows("EXPERIMENTAL"));
    EXPECT_TRUE(t.shows("From p"));
    t.click_in_view("Alpha");
    EXPECT_EQ(t.m->mod_feature_selected, 0) << "a click on the row selects it";
    EXPECT_TRUE(t.fake.calls("feature_enable").empty());
}

// ---------------------------------------------------------------------------------------------------------
// Resources.

FakeModResource resource(const std::string& id, bool required, const std::string& path = "")
{
    FakeModResource r;
    r.id = id;
    r.label = id;
    r.required = required;
    r.path = path;
    r.patterns = "*.png,,*.bin,";
    r.file_description = "Pictures";
    return r;
}

TEST(LauncherModResources, MissingRequiredFilesAreAskedInTurnUntilOneIsCancelled)
{
    struct Case {
        const char* rule;
        std::vector<FakeModResource> resources;
        const char* reply;  // null: the dialog is cancelled
        Args titles;        // the dialogs that opened
        Args stored;
        const char* status;
    };
    const Case cases[] = {
        {"A then B",
         {resource("A", true), resource("B", true)},
         "/data/x.png",
         {"--title=A", "--title=B"},
         {"set_path p/f/A /data/x.png", "set_path p/f/B /data/x.png"},
         "B selected. Changes apply on PLAY."},
        {"cancelling A never asks for B",
         {resource("A", true), resource("B", true)},
         nullptr,
         {"--title=A"},
         {},
         "A not selected. Select it under Files before PLAY."},
        {"optional and already chosen ones are never asked",
         {resource("opt", false), resource("set", true, "/have/it.png"), resource("C", true)},
         "/data/x.png",
         {"--title=C"},
         {"set_path p/f/C /data/x.png"},
         "C selected. Changes apply on PLAY."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        DialogRecorder recorder("zenity");
        if (c.reply)
            recorder.reply(c.reply);
        else
            recorder.reply("", 1);
        Mods t;
        t.fake.features = {feature("p", "f", "F")};
        t.fake.features[0].resources = c.resources;
        for (FakeModResource& r : t.fake.features[0].resources)
            r.ok = true;  // the fake calls every stored path usable
        t.attach();
        prompt_missing_mod_resources(t.m.get(), "p", "f", 0);
        Args titles;
        for (const Args& run : recorder.runs()) {
            ASSERT_GE(run.size(), 2u);
            titles.push_back(run[1]);
            EXPECT_EQ(run.back(), "--file-filter=Pictures | *.png *.bin") << "two patterns, the empty pieces gone";
        }
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(t.fake.calls("set_path"), c.stored);
        EXPECT_STREQ(t.m->mod_status, c.status);
    }
}

TEST(LauncherModResources, AStoredPathReportsTheResourceAsTheProviderNowReadsIt)
{
    DialogRecorder recorder("zenity");
    recorder.reply("/data/gone.png");
    Mods t;
    t.fake.features = {feature("p", "f", "F")};
    FakeModResource r = resource("Pack", true);
    r.status = "Selected path is missing";
    t.fake.features[0].resources = {r};
    t.attach();
    TrenloLauncherCModResource record{};
    ASSERT_TRUE(t.table.feature_resource_get(t.table.user, "p", "f", 0, &record));
    bool stored = false;
    pick_mod_feature_resource(t.m.get(), "p", "f", record, [&](const char*, bool ok) { stored = ok; });
    EXPECT_TRUE(stored);
    EXPECT_STREQ(t.m->mod_status, "Pack: Selected path is missing")
        << "storing a path checks nothing: the status is the provider's verdict, never \"verified\"";
}

TEST(LauncherModResources, PatternsKindsAndTheFallbackError)
{
    EXPECT_EQ(mod_resource_patterns("*.png,,*.bin,"), (std::vector<std::string>{"*.png", "*.bin"}));
    EXPECT_TRUE(mod_resource_patterns(",,").empty());
    struct Kind {
        const char* format;
        bool folder;
    };
    for (const Kind k : {Kind{"directory", true}, Kind{"folder", true}, Kind{"file", false}, Kind{"", false},
                         Kind{"psx-disc", false}}) {
        DialogRecorder recorder("zenity");
        recorder.reply("/data/x");
        Mods t;
        t.fake.features = {feature("p", "f", "F")};
        FakeModResource r = resource("R", true);
        r.format = k.format;
        r.patterns = "";
        t.fake.features[0].resources = {r};
        t.attach();
        TrenloLauncherCModResource record{};
        ASSERT_TRUE(t.table.feature_resource_get(t.table.user, "p", "f", 0, &record));
        pick_mod_feature_resource(t.m.get(), "p", "f", record, nullptr);
        const auto runs = recorder.runs();
        ASSERT_EQ(runs.size(), 1u) << k.format;
        EXPECT_EQ(std::find(runs[0].begin(), runs[0].end(), "--directory") != runs[0].end(), k.folder) << k.format;
    }
    Mods t;
    t.fake.has_error = false;
    t.attach();
    mod_note_error(t.m.get());
    EXPECT_STREQ(t.m->mod_status, "The mod operation failed.");
}

// ---------------------------------------------------------------------------------------------------------
// Search, author links and editors.

std::vector<std::string> s_opened;
bool record_url(const char* url)
{
    s_opened.push_back(url);
    return true;
}

struct OpenerRecorder {
    LauncherUrlOpener old;
    OpenerRecorder() : old(launcher_set_url_opener(record_url)) { s_opened.clear(); }
    ~OpenerRecorder() { launcher_set_url_opener(old); }
};

TEST(LauncherModEditors, SearchFoldsAsciiCaseAndMatchesWholeRuns)
{
    TrenloLauncherCModPackage k{};
    std::strcpy(k.id, "org.widescreen-fix");
    std::strcpy(k.name, "Wide Screen");
    std::strcpy(k.author, "jane doe");
    std::strcpy(k.description, "Fixes the aspect ratio");
    struct Case {
        const char* query;
        bool matches;
    };
    for (const Case c :
         {Case{"", true}, Case{"JANE", true}, Case{"jane doe", true}, Case{"doe jane", false},
          Case{"aspect ratio", true}, Case{"aspect  ratio", false}, Case{"widescreen-fix", true}, Case{"zzz", false}})
        EXPECT_EQ(mod_text_matches(c.query, k), c.matches) << c.query;
}

TEST(LauncherModEditors, AuthorLinksOnlyForWebAddressesAndAClickOpensThemThroughTheOneOpener)
{
    OpenerRecorder opener;
    struct Case {
        const char* rule;
        const char* author;
        std::vector<std::pair<std::string, std::string>> links;
        const char* click;
        Args opened;
    };
    const Case cases[] = {
        {"A and B: two links, the joining word muted",
         "Ann and Bob",
         {{"Bob", "https://bob.example"}, {"Ann", "http://ann.example"}},
         "Bob",
         {"https://bob.example"}},
        {"an empty address is never a link", "Ann", {{"Ann", ""}}, "Ann", {}},
        {"a file: address is not opened", "Ann", {{"Ann", "file:///etc/passwd"}}, "Ann", {}},
        {"a javascript: address is not opened", "Ann", {{"Ann", "javascript:alert(1)"}}, "Ann", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        s_opened.clear();
        Mods t;
        std::vector<TrenloLauncherCModAuthorLink> links(c.links.size());
        for (size_t i = 0; i < c.links.size(); ++i) {
            std::strcpy(links[i].name, c.links[i].first.c_str());
            std::strcpy(links[i].url, c.links[i].second.c_str());
        }
        auto draw = [&] { draw_linkified_mod_author(c.author, links.data(), static_cast<int>(links.size()), t.theme); };
        t.frame(draw);
        t.frame(draw);
        const UiDrawnText* name = ui_drawn_find(t.runs, c.click);
        ASSERT_NE(name, nullptr) << t.said();
        const ImU32 muted = ImGui::ColorConvertFloat4ToU32(
            ImVec4(t.theme.text_muted.r, t.theme.text_muted.g, t.theme.text_muted.b, t.theme.text_muted.a));
        EXPECT_EQ(name->colour == muted, c.opened.empty()) << "only a web address is drawn as a link";
        t.click(c.click, draw);
        EXPECT_EQ(s_opened, c.opened);
    }
    // The joining word is drawn muted, the names in the link colour.
    Mods t;
    TrenloLauncherCModAuthorLink links[2] = {{"Bob", "https://bob.example"}, {"Ann", "https://ann.example"}};
    t.frame([&] { draw_linkified_mod_author("Ann and Bob", links, 2, t.theme); });
    const UiDrawnText* ann = ui_drawn_find(t.runs, "Ann");
    const UiDrawnText* word = ui_drawn_find(t.runs, "and");
    const UiDrawnText* bob = ui_drawn_find(t.runs, "Bob");
    ASSERT_TRUE(ann && word && bob) << t.said();
    EXPECT_EQ(word->colour, ImGui::ColorConvertFloat4ToU32(ImVec4(t.theme.text_muted.r, t.theme.text_muted.g,
                                                                  t.theme.text_muted.b, t.theme.text_muted.a)));
    EXPECT_NE(ann->colour, word->colour);
    EXPECT_EQ(ann->colour, bob->colour);
    EXPECT_LT(ann->max.x, word->min.x);
    EXPECT_LT(word->max.x, bob->min.x);
}

TEST(LauncherModEditors, IntegerOptionsClampAndSnapToTheirStep)
{
    TrenloLauncherCModOption o{};
    o.min = 10;
    o.max = 100;
    o.step = 20;
    struct Case {
        s64 typed, committed;
    };
    for (const Case c : {Case{58, 50}, Case{1000, 90}, Case{10, 10}, Case{-5, 10}, Case{29, 10}, Case{30, 30}})
        EXPECT_EQ(mod_integer_option_commit(o, c.typed), c.committed) << c.typed;
    o.step = 0;
    EXPECT_EQ(mod_integer_option_commit(o, 57), 57) << "a step below 2 is 1";
    o.min = INT64_MIN;
    o.max = INT64_MAX;
    o.step = 3;
    EXPECT_EQ(mod_integer_option_commit(o, INT64_MAX),
              INT64_MAX - (static_cast<u64>(INT64_MAX) - static_cast<u64>(INT64_MIN)) % 3);

    struct Start {
        const char* text;
        s64 value;
    };
    TrenloLauncherCModOption s{};
    s.min = 10;
    s.max = 100;
    for (const Start c : {Start{"42", 42}, Start{"abc", 10}, Start{"12x", 10}, Start{"99999999999999999999", 10}}) {
        std::strcpy(s.value, c.text);
        EXPECT_EQ(mod_integer_option_start(s), c.value) << c.text;
    }
}

TEST(LauncherModEditors, TheIntegerFieldCommitsATypedValueOnLeavingAndAStepAtOnce)
{
    struct Case {
        const char* rule;
        const char* typed;  // null: the + button is clicked
        const char* committed;
    };
    const Case cases[] = {
        {"typed 58 is snapped down to 50", "58", "50"},
        {"typed 1000 is clamped and snapped to 90", "1000", "90"},
        {"+ from 30 commits 50 at once", nullptr, "50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Mods t;
        TrenloLauncherCModOption o{};
        std::strcpy(o.label, "Level");
        std::strcpy(o.value, "30");
        o.type = 2;
        o.min = 10;
        o.max = 100;
        o.step = 20;
        std::vector<std::string> commits;
        auto draw = [&] {
            char out[128] = "";
            ImGui::PushID(c.rule);
            if (draw_mod_integer_option(o, out, sizeof out))
                commits.push_back(out);
            ImGui::PopID();
        };
        t.frame(draw);
        t.frame(draw);
        if (c.typed) {
            t.click("30", draw);
            ImGui::GetIO().AddInputCharactersUTF8(c.typed);
            t.frame(draw);
            t.frame(draw);
            EXPECT_TRUE(commits.empty()) << "nothing while typing";
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = ImVec2(1000, 700);
            io.MouseDown[0] = true;
            t.frame(draw);
            io.MouseDown[0] = false;
            t.frame(draw);
        } else {
            t.click_at(*t.last_run("+"), draw);
        }
        EXPECT_EQ(commits, (std::vector<std::string>{c.committed}));
    }
}

TEST(LauncherModEditors, ATextOptionLeftUnchangedKeepsTheProvidersValue)
{
    Mods t;
    TrenloLauncherCModOption o{};
    std::strcpy(o.id, "name");
    std::strcpy(o.label, "Name");
    std::strcpy(o.value, "from provider");
    char out[128] = "untouched";
    bool committed = false;
    auto draw = [&] {
        ImGui::PushID("opt");
        committed = draw_mod_text_option(o, out, sizeof out) || committed;
        ImGui::PopID();
    };
    t.frame(draw);
    t.frame(draw);
    EXPECT_TRUE(t.shows("from provider")) << t.said();
    // Into the field and out again without typing.
    const UiDrawnText* field = ui_drawn_find(t.runs, "from provider");
    ASSERT_NE(field, nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(field->min.x + 2, (field->min.y + field->max.y) / 2);
    t.frame(draw);
    io.MouseDown[0] = true;
    t.frame(draw);
    io.MouseDown[0] = false;
    t.frame(draw);
    io.MousePos = ImVec2(1000, 700);
    io.MouseDown[0] = true;
    t.frame(draw);
    io.MouseDown[0] = false;
    t.frame(draw);
    EXPECT_FALSE(committed);
    EXPECT_STREQ(out, "untouched");
    std::strcpy(o.value, "changed elsewhere");
    t.frame(draw);
    EXPECT_TRUE(t.shows("changed elsewhere")) << "an idle field follows the provider";
}

TEST(LauncherModEditors, TextTypedIntoOneFieldIsCommittedWhenTheUserMovesStraightIntoAnother)
{
    // Down from the first field into the second, and up from the second into the first.
    struct Case {
        const char* from;
        const char* to;
    };
    for (const Case c : {Case{"alpha", "bravo"}, Case{"bravo", "alpha"}}) {
        SCOPED_TRACE(c.from);
        Mods t;
        TrenloLauncherCModOption a{}, b{};
        std::strcpy(a.label, "First");
        std::strcpy(a.value, "alpha");
        std::strcpy(b.label, "Second");
        std::strcpy(b.value, "bravo");
        std::string committed[2];
        int commits[2] = {0, 0};
        auto draw = [&] {
            int i = 0;
            for (const TrenloLauncherCModOption* o : {&a, &b}) {
                char out[128] = "";
                ImGui::PushID(i);
                if (draw_mod_text_option(*o, out, sizeof out)) {
                    ++commits[i];
                    committed[i] = out;
                }
                ImGui::PopID();
                ++i;
            }
        };
        t.frame(draw);
        t.frame(draw);
        t.click(c.from, draw);
        ImGui::GetIO().AddInputCharactersUTF8("xyz");
        t.frame(draw);
        t.frame(draw);
        const int from = std::string(c.from) == "alpha" ? 0 : 1;
        EXPECT_EQ(commits[from], 0) << "typing alone commits nothing";
        t.click(c.to, draw);
        EXPECT_EQ(commits[from], 1);
        EXPECT_NE(committed[from].find("xyz"), std::string::npos) << committed[from];
        EXPECT_EQ(committed[from].find(c.to), std::string::npos) << "never the other field's value";
        EXPECT_EQ(commits[1 - from], 0);
    }
}

// ---------------------------------------------------------------------------------------------------------
// Feature option rows and diagnostics.

TEST(LauncherModFeatureOptions, RowsShowTheProvidersReadingAndADisabledOneNeverChanges)
{
    struct Case {
        const char* rule;
        FakeModOption option;
        Args after_click;  // what a click wrote shows what the box showed
    };
    const Case cases[] = {
        {"\"TRUE\" reads as on; a click writes the canonical word",
         {.id = "b", .label = "Boost", .value = "TRUE", .type = 0},
         {"feature_set_option p/f/b false"}},
        {"\"1\" reads as on",
         {.id = "b", .label = "Boost", .value = "1", .type = 0},
         {"feature_set_option p/f/b false"}},
        {"\"false\" reads as off",
         {.id = "b", .label = "Boost", .value = "false", .type = 0},
         {"feature_set_option p/f/b true"}},
        {"a disabled option never calls the provider",
         {.id = "b", .label = "Boost", .help = "Helps", .value = "false", .type = 0, .disabled = true},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        Mods t;
        t.fake.features = {feature("p", "f", "F")};
        t.fake.features[0].options = {c.option};
        t.attach();
        TrenloLauncherCModFeature f{};
        TrenloLauncherCModOption o{};
        auto draw = [&] {
            t.table.feature_get(t.table.user, 0, &f);
            t.table.feature_option_get(t.table.user, "p", "f", 0, &o);
            draw_mod_feature_option(t.m.get(), f, o);
        };
        t.frame(draw);
        t.frame(draw);
        t.hover("Boost", draw);
        if (c.option.disabled) {
            EXPECT_EQ(t.tooltip(), "") << "no tooltip over a disabled option";
        }
        t.click("Boost", draw);
        EXPECT_EQ(t.fake.calls("feature_set_option"), c.after_click);
    }
}

TEST(LauncherModFeatureOptions, DiagnosticsNameTheResourceAndTheOtherSide)
{
    struct Case {
        FakeModDiagnostic diagnostic;
        const char* line;
    };
    const Case cases[] = {
        {{.message = "Needs the other", .other_feature = "bloom"}, "Also involved: bloom"},
        {{.message = "Clashes", .other_package = "fx", .other_feature = "bloom"}, "Also involved: fx / bloom"},
        {{.resource = "texture pack", .message = "Missing"}, "Resource: texture pack"},
    };
    for (const Case& c : cases) {
        Mods t;
        t.fake.features = {feature("p", "f", "F")};
        t.fake.features[0].diagnostics = {c.diagnostic};
        t.fake.features[0].diagnostic = "Something is off";
        t.fake.features[0].has_diagnostic = true;
        t.attach();
        TrenloLauncherCModFeature f{};
        t.table.feature_get(t.table.user, 0, &f);
        t.frame([&] { draw_mod_feature_diagnostics(&t.table, t.theme, f); });
        EXPECT_TRUE(t.shows("Something is off")) << t.said();
        EXPECT_TRUE(t.shows("Validation"));
        EXPECT_TRUE(t.shows(c.diagnostic.message));
        EXPECT_TRUE(t.shows(c.line)) << t.said();
    }
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

TEST(LauncherQuickMods, TheCardListsQuickFeaturesInTheFeaturePagesOrderAndSwitchesThemTheSameWay)
{
    Mods t;
    t.fake.features = {feature("p", "z", "Zoom", "Video"), feature("p", "n", "Not quick", ""),
                       feature("p", "b", "Bloom", "Video"), feature("p", "g", "Grain", "")};
    for (FakeModFeature& f : t.fake.features)
        f.quick = f.id != "n";
    t.attach();
    t.m->quick_mods_card = true;
    auto card = [&t] { panel_save_draw(t.m.get(), t.theme); };
    t.frame(card);
    t.frame(card);
    std::vector<std::string> order;
    for (const UiDrawnText& r : t.runs)
        if (r.window.find("quick_mod_list") != std::string::npos)
            order.push_back(r.text);
    EXPECT_EQ(order, (Args{"Grain", "Bloom", "Zoom"})) << "group, then name; a feature not marked quick is left out";
    t.click("Bloom", card);
    EXPECT_EQ(t.fake.calls("feature_enable"), (Args{"feature_enable p/b 1"}));
    // The same switch as the feature page: a refusal shows the provider's reason.
    t.fake.fail = {"feature_enable"};
    t.click("Grain", card);
    EXPECT_STREQ(t.m->mod_status, "provider says no");
}

}  // namespace KV_TEST_FILE

// ---------------------------------------------------------------------------------------------------------
// The game's own provider over a mods folder the test writes.

namespace KV_TEST_FILE {

std::string manifest(const std::string& id, const std::string& name)
{
    return "format_version = 11\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + name +
           "\"\n[[feature]]\nid = \"f\"\nname = \"" + name + " feature\"\n[[target]]\ngame_id = \"SLUS-00001\"\n";
}

// The game's mod runtime over a mods folder, for one test; closed again at its end.
struct GameMods {
    GameMods(const std::string& folder, const char* game_id)
    {
        opened = KivrelV4::mod_runtime_initialize(folder, game_id, 0, {}, &error);
    }
    ~GameMods() { KivrelV4::mod_runtime_initialize({}, "", 0, {}, nullptr); }
    bool opened = false;
    std::string error;
};

TEST(LauncherModsRealProvider, AnArchivePickedInTheViewIsInstalledListedAndRemovedAgain)
{
    TempDir mods, downloads;
    const std::filesystem::path bundled = std::filesystem::path(mods.path()) / "bundled/base.pack/1.0.0";
    std::filesystem::create_directories(bundled);
    test_write_file((bundled / "manifest.toml").string(), manifest("base.pack", "Base Pack"));
    const GameMods game(mods.path(), "SLUS-00001");
    ASSERT_TRUE(game.opened) << game.error;

    Mods t;
    t.m->mod_provider = KivrelV4::mod_runtime_launcher_provider();
    t.m->mod_tab = 1;
    t.view();
    t.view();
    EXPECT_TRUE(t.shows("Base Pack")) << t.said();
    EXPECT_FALSE(t.shows("Extra Pack"));

    const std::string archive = downloads.file("extra.daduzi");
    const std::vector<u8> zip =
        zip_build({{.name = "manifest.toml", .data = zip_text(manifest("extra.pack", "Extra Pack")), .method = 8}});
    test_write_file(archive, std::string(zip.begin(), zip.end()));
    {
        DialogRecorder recorder("zenity");
        recorder.reply(archive);
        t.click_in_view("Install .daduzi");
    }
    // The real provider reports progress, so the install ran on its worker; its end is read by the view.
    while (mod_install_running(t.m.get(), nullptr, nullptr, nullptr))
        std::this_thread::yield();
    t.view();
    EXPECT_STREQ(t.m->mod_status, "Package installed. Changes apply when you press PLAY.");
    EXPECT_TRUE(t.shows("Extra Pack")) << t.said();

    // Select the new package and remove it through the dialog.
    t.click_in_view("Extra Pack");
    ASSERT_TRUE(t.shows("Remove")) << "a package the user installed can be removed\n" << t.said();
    t.click_in_view("Remove");
    const UiDrawnText* confirm = t.last_run("Remove");
    ASSERT_NE(confirm, nullptr);
    t.click_at(*confirm, [&t] { draw_mods_view(t.m.get(), t.theme); });
    EXPECT_FALSE(t.shows("Extra Pack")) << t.said() << t.m->mod_status;
    EXPECT_TRUE(t.shows("Base Pack"));
    EXPECT_EQ(t.m->mod_provider->package_count(nullptr), 1);
}

// The packages that ship with the game, as the build installs them: the Features page names each package
// once (every one of them holds a single feature of its own name, or of a shorter one), and the Installed
// packages page shows the chosen package's name, version, author, description and features.
TEST(LauncherModsRealProvider, TheShippedPackagesAreNamedOnceAndTheInstalledPaneDescribesThem)
{
    TempDir mods;
    std::filesystem::copy(KV_BUNDLED_MODS, std::filesystem::path(mods.path()) / "bundled",
                          std::filesystem::copy_options::recursive);
    const GameMods game(mods.path(), "SCES-90418");
    ASSERT_TRUE(game.opened) << game.error;
    Mods t;
    t.m->mod_provider = KivrelV4::mod_runtime_launcher_provider();
    const TrenloLauncherCModProvider* p = t.m->mod_provider;
    std::vector<std::string> packages;
    for (i32 i = 0; i < p->package_count(p->user); i++) {
        TrenloLauncherCModPackage k{};
        ASSERT_TRUE(p->package_get(p->user, i, &k));
        packages.push_back(k.name);
    }
    ASSERT_EQ(packages.size(), 11u) << "the eleven shipped packages";

    t.m->mod_tab = 0;
    t.view();
    t.view();
    const auto runs_in = [&](const std::string& window, const std::string& text) {
        return std::count_if(t.runs.begin(), t.runs.end(), [&](const UiDrawnText& r) {
            return r.window.find(window) != std::string::npos && r.text.find(text) != std::string::npos;
        });
    };
    for (const std::string& name : packages)
        EXPECT_EQ(runs_in("##mod_feature_list", name), 1) << name << " in:\n" << t.said();
    EXPECT_EQ(runs_in("##mod_feature_list", "Fast Loading (host pacing)"), 1)
        << "a package whose feature has another name is still named with its feature";

    t.m->mod_tab = 1;
    t.view();
    t.view();
    for (const std::string& name : packages)
        EXPECT_EQ(runs_in("##mod_list", name), 1) << name;
    t.click_in_view("Rewind");
    const std::string pane = [&] {
        std::string out;
        for (const UiDrawnText& r : t.runs)
            if (r.window.find("##mod_detail") != std::string::npos)
                out += r.text + "\n";
        return out;
    }();
    for (const char* part : {"Rewind", "1.0.0", "Kelvarion", "Ships with the game: the built-in rewind", "Features",
                             "off", "Keeps recent moments of play"})
        EXPECT_NE(pane.find(part), std::string::npos) << part << " in the pane:\n" << pane;
}

}  // namespace KV_TEST_FILE

namespace KV_TEST_FILE {

TEST(LauncherModFeatures, TheFilesSectionPicksClearsAndOpensWhatAFeatureNeeds)
{
    OpenerRecorder opener;
    TempDir pack;
    struct Case {
        const char* rule;
        FakeModResource resource;
        const char* button;
        Args stored;
        std::string status;
        size_t opened;
    };
    FakeModResource optional_file = resource("Extra data", false, "/data/extra.bin");
    FakeModResource folder = resource("Texture pack", true, pack.path());
    folder.format = "directory";
    FakeModResource gone = resource("Old pack", true, pack.path() + "/gone");
    gone.format = "folder";
    const Case cases[] = {
        {"an optional file with a path can be cleared",
         optional_file,
         "Clear selection",
         {"set_path p/f/Extra data "},
         "Extra data selection cleared. Changes apply on PLAY.",
         0},
        {"a folder opens through the desktop as a file: address", folder, "Open folder", {}, "Texture pack opened.", 1},
        {"a folder that is gone is said so",
         gone,
         "Open folder",
         {},
         "Could not open folder: The selected folder does not exist.",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        s_opened.clear();
        Mods t;
        t.fake.features = {feature("p", "f", "F")};
        t.fake.features[0].resources = {c.resource};
        t.attach();
        t.view();
        t.view();
        EXPECT_TRUE(t.shows("Files")) << t.said();
        t.click_in_view(c.button);
        EXPECT_EQ(t.fake.calls("set_path"), c.stored);
        EXPECT_EQ(t.m->mod_status, c.status);
        ASSERT_EQ(s_opened.size(), c.opened);
        if (c.opened) {
            EXPECT_EQ(s_opened[0].rfind("file://", 0), 0u) << s_opened[0];
        }
    }
}

TEST(LauncherModFeatures, EnablingAFeatureAsksForItsMissingFilesAndQuickModsFollowTheGamesChoice)
{
    DialogRecorder recorder("zenity");
    recorder.reply("", 1);
    Mods t;
    t.fake.features = {feature("p", "f", "Fog")};
    t.fake.features[0].resources = {resource("Fog table", true)};
    t.attach();
    t.m->quick_controls = true;
    t.view();
    t.view();
    EXPECT_TRUE(t.shows("Show in Quick Mods")) << t.said();
    t.click_in_view("Show in Quick Mods");
    EXPECT_EQ(t.fake.calls("set_quick"), (Args{"set_quick p/f 1"}));
    // The list's check box sits left of the row's name.
    const UiDrawnText* row = nullptr;
    for (const UiDrawnText& r : t.runs)
        if (r.window.find("mod_feature_list") != std::string::npos && r.text == "Fog")
            row = &r;
    ASSERT_NE(row, nullptr) << t.said();
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(row->min.x - 20, row->min.y + 6);
    t.view();
    io.MouseDown[0] = true;
    t.view();
    io.MouseDown[0] = false;
    t.view();
    EXPECT_EQ(t.fake.calls("feature_enable"), (Args{"feature_enable p/f 1"}));
    ASSERT_EQ(recorder.runs().size(), 1u) << "the missing file was asked for";
    EXPECT_STREQ(t.m->mod_status, "Fog table not selected. Select it under Files before PLAY.");

    Mods other;
    other.fake.features = {feature("p", "f", "Fog")};
    other.attach();
    other.view();
    EXPECT_FALSE(other.shows("Show in Quick Mods")) << "only where the game offers the choice";
}

TEST(LauncherModsView, TheVersionComboSelectsAnInstalledVersion)
{
    for (const bool fails : {false, true}) {
        Mods t;
        FakeModPackage k = package("a", "Alpha");
        k.version = "2.0";
        k.versions = {"1.0", "2.0"};
        t.fake.packages = {k};
        if (fails)
            t.fake.fail = {"select"};
        t.attach();
        t.m->mod_tab = 1;
        t.view();
        t.view();
        // The combo previews the version in use; its list is a popup of its own.
        const UiDrawnText* combo = t.last_run("2.0");
        ASSERT_NE(combo, nullptr) << t.said();
        t.click_at(*combo, [&t] { draw_mods_view(t.m.get(), t.theme); });
        t.click_in_view("1.0");
        EXPECT_EQ(t.fake.calls("select"), (Args{"select a 1.0"}));
        EXPECT_STREQ(t.m->mod_status, fails ? "provider says no" : "");
    }
}

TEST(LauncherModsView, TheRomPatchBoxAsksForAPatchAndSaysWhyItCannotTurnOn)
{
    DialogRecorder recorder("zenity");
    recorder.reply("/patches/fix.ips");
    Mods t;
    t.m->rom_patch_offered = true;
    t.view();
    EXPECT_TRUE(t.shows("ROM PATCH")) << t.said();
    EXPECT_TRUE(t.shows("No patch selected"));
    EXPECT_FALSE(t.shows("Install")) << "without a provider only the box";
    t.click_in_view("Enable ROM patch");
    EXPECT_TRUE(t.shows("Select a patch file first.")) << t.said();
    t.click_in_view("Browse...");
    const auto runs = recorder.runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (Args{"--file-selection", "--title=Select ROM patch",
                             "--file-filter=ROM patches | *.ips *.ips32 *.bps"}));
    EXPECT_STREQ(t.m->settings.rom_patch_path, "/patches/fix.ips");
    EXPECT_TRUE(t.shows("/patches/fix.ips")) << t.said();
    t.click_in_view("Clear");
    EXPECT_STREQ(t.m->settings.rom_patch_path, "");
}

}  // namespace KV_TEST_FILE

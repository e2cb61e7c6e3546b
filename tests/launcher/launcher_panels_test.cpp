// The launcher's panel registry, the dashboard's layout decisions, the text lookup and the mod listing
// filters: which panels a profile's pages show, where the dashboard puts them at each width, and which mod
// features and packages the pages list when the provider hides hidden features.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/dashboard.h"
#include "launcher/ui/i18n.h"
#include "launcher/ui/mod_listing.h"
#include "launcher/ui/panel_registry.h"

namespace KV_TEST_FILE {

// The model goes on reading info after this returns: tests set fields such as identity_offered
// later and expect the answers to change. The caller's info must therefore outlive the model.
std::unique_ptr<LauncherModel> model_for(const char* platform, TrenloLauncherCGameInfo& info)
{
    info.platform_name = platform;
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    return m;
}

// Copies a null-terminated id list into strings, so that EXPECT_EQ compares the text and the order
// and not the pointers. A null list gives an empty vector, the same as a list whose first entry is
// null.
std::vector<std::string> ids(const char* const* list)
{
    std::vector<std::string> out;
    for (; list && *list; ++list)
        out.push_back(*list);
    return out;
}

TEST(LauncherPanelRegistry, IdsFindTheirEntriesExactlyAndTheTableEndsAfterTheControllerPage)
{
    // The table carries no count and ends at an entry whose id is null.
    const LauncherPanel* all = launcher_panels_all();
    int n = 0;
    while (all[n].id)
        ++n;
    // This has to stop the test, because with n at 0 the lines below would read all[-1].
    ASSERT_GT(n, 0);
    EXPECT_STREQ(all[n - 1].id, "controller_config");
    EXPECT_EQ(launcher_panel_find("controller_config"), &all[n - 1]);
    EXPECT_EQ(all[n - 1].page, LAUNCHER_PAGE_CONTROLLER);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(all[i].id);
        // Comparing addresses also catches a duplicate id: the lookup can return only one of the
        // two entries, so the other fails here.
        EXPECT_EQ(launcher_panel_find(all[i].id), &all[i]);
        EXPECT_NE(all[i].draw, nullptr);
        EXPECT_GE(all[i].column, 0);
        EXPECT_LE(all[i].column, 2);
    }
    // The match is on the whole id and is case sensitive, so neither a different capital nor a
    // trailing space finds an entry.
    for (const char* unknown : {"Game", "SAVE", "Controller_Config", "game ", "", "nope"})
        EXPECT_EQ(launcher_panel_find(unknown), nullptr) << unknown;
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
}

// Each panel brings its own availability test. The cases change one input at a time, on a disc
// system and on a cartridge system, so that each answer can be tied to that input.
TEST(LauncherPanelRegistry, AvailabilityFollowsThePanelsOwnTest)
{
    TrenloLauncherCGameInfo info{};
    auto psx = model_for("PLAYSTATION", info);
    EXPECT_FALSE(launcher_panel_available(nullptr, psx.get()));
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("game"), psx.get()));
    // The game panel is available even without a model, while the null panel above is refused
    // although a model is given.
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("game"), nullptr));
    // Memory cards on the disc console.
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("save"), psx.get()));

    TrenloLauncherCGameInfo cart_info{};
    auto snes = model_for("SUPER NINTENDO", cart_info);
    // On this profile the save panel follows has_sram alone, and the flag is read at the call, so
    // flipping it changes the next answer.
    snes->has_sram = false;
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("save"), snes.get()));
    snes->has_sram = true;
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("save"), snes.get()));
    // has_sram is still true here, so the refusal comes from the missing profile alone.
    snes->profile = nullptr;
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("save"), snes.get()));

    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("identity"), psx.get()));
    // Set after model_for returned: the offer is looked up through the model at each call and is
    // not captured when the model is made.
    info.identity_offered = 1;
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("identity"), psx.get()));
    EXPECT_FALSE(launcher_panel_available(launcher_panel_find("solar"), psx.get()));
    info.solar_offered = 1;
    EXPECT_TRUE(launcher_panel_available(launcher_panel_find("solar"), psx.get()));
}

// Checks each profile's lists with their order, then walks all three pages to see that every
// listed id is registered and belongs to the page that lists it.
TEST(LauncherPanelRegistry, EachProfileListsItsPagesPanels)
{
    using L = std::vector<std::string>;
    struct Case {
        const char* profile;
        L dashboard, settings;
    } cases[] = {
        {"psx", {"game", "controller", "save"}, {"video", "audio", "input", "system", "hotkeys"}},
        {"n64", {"game", "controller", "tpak"}, {"video", "audio"}},
        {"nds", {"game", "controller", "identity"}, {"video", "audio", "input"}},
        {"gba", {"game", "controller"}, {"video", "audio", "system", "solar", "hotkeys"}},
        {"gb", {"game", "controller"}, {"video", "audio", "system"}},
        {"vb", {"game", "controller"}, {"video", "audio", "hotkeys"}},
        {"snes", {"game", "controller"}, {"video", "audio", "hotkeys"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const LauncherSystemProfile* p = launcher_profile_by_id(c.profile);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(ids(launcher_panels_of(p, LAUNCHER_PAGE_DASHBOARD)), c.dashboard);
        EXPECT_EQ(ids(launcher_panels_of(p, LAUNCHER_PAGE_SETTINGS)), c.settings);
        EXPECT_EQ(ids(launcher_panels_of(p, LAUNCHER_PAGE_CONTROLLER)), L{"controller_config"});
        for (int page = 0; page < 3; ++page)
            for (const std::string& id : ids(launcher_panels_of(p, page))) {
                // A misspelt id in a profile's list would find no entry, and an id put in the
                // wrong page's list would find an entry with another page number.
                const LauncherPanel* panel = launcher_panel_find(id.c_str());
                ASSERT_NE(panel, nullptr) << id;
                EXPECT_EQ(panel->page, page) << id << " is a panel of the page that lists it";
            }
    }
    // Without a profile the dashboard still gets a list of two panels. Page 3 is one past the last
    // page and is compared as a raw pointer, since ids() would turn null into an empty vector and
    // hide the difference.
    EXPECT_EQ(ids(launcher_panels_of(nullptr, LAUNCHER_PAGE_DASHBOARD)), (L{"game", "controller"}));
    EXPECT_EQ(launcher_panels_of(nullptr, 3), nullptr);
}

TEST(LauncherPanelRegistry, APanelResolvesOnlyWhenListedKnownAndAvailable)
{
    TrenloLauncherCGameInfo info{};
    auto psx = model_for("PLAYSTATION", info);
    // Each refusal below breaks one condition only: "identity" is listed and registered but not
    // offered, "bogus" has no table entry, and "save" is registered and available on this model
    // but absent from the list.
    const char* const list[] = {"game", "identity", "bogus", nullptr};
    EXPECT_EQ(launcher_panel_resolve(list, "game", psx.get()), launcher_panel_find("game"));
    EXPECT_EQ(launcher_panel_resolve(list, "identity", psx.get()), nullptr) << "listed but not offered";
    EXPECT_EQ(launcher_panel_resolve(list, "bogus", psx.get()), nullptr) << "listed but not registered";
    EXPECT_EQ(launcher_panel_resolve(list, "save", psx.get()), nullptr) << "registered but not listed";
    // With the same list and the same model the panel now resolves, so its offer was the only
    // thing holding it back.
    info.identity_offered = 1;
    EXPECT_EQ(launcher_panel_resolve(list, "identity", psx.get()), launcher_panel_find("identity"));
}

// One placement reduced to values that can be compared: the panel's id as text in place of its
// pointer, the region and the fill flag. The defaulted comparison covers all three.
struct Placed {
    std::string id;
    int region;
    bool fill;
    bool operator==(const Placed&) const = default;
};

// Reads only the first plan.count placements and keeps their order, so an expected list also fixes
// the order in which the panels are laid out.
std::vector<Placed> placed(const DashboardPlan& plan)
{
    std::vector<Placed> out;
    for (int i = 0; i < plan.count; ++i)
        out.push_back({plan.placements[i].panel->id, plan.placements[i].region, plan.placements[i].fill});
    return out;
}

TEST(LauncherDashboard, TheLayoutFollowsTheWidthThePlayersAndThePanelsPresent)
{
    using P = std::vector<Placed>;
    TrenloLauncherCGameInfo info{};
    auto psx = model_for("PLAYSTATION", info);
    // The expected placements below are those of the psx panel lists, so another profile would
    // make them meaningless.
    ASSERT_STREQ(psx->profile->id, "psx");

    // 819 and 820 are the two sides of the switch: 819 is the largest width that still stacks
    // every panel in one body region, and 820 is the first with two columns.
    DashboardPlan narrow = launcher_dashboard_plan(psx.get(), 819);
    EXPECT_FALSE(narrow.wide);
    EXPECT_EQ(
        placed(narrow),
        (P{{"game", DASHBOARD_BODY, false}, {"controller", DASHBOARD_BODY, false}, {"save", DASHBOARD_BODY, false}}));

    DashboardPlan wide = launcher_dashboard_plan(psx.get(), 820);
    EXPECT_TRUE(wide.wide);
    EXPECT_FALSE(wide.right_scrolls);
    EXPECT_EQ(
        placed(wide),
        (P{{"game", DASHBOARD_LEFT, false}, {"controller", DASHBOARD_RIGHT, false}, {"save", DASHBOARD_RIGHT, false}}));

    // Four players on a multitap: the controller panel scrolls by itself and the save panel fills the rest.
    psx->player_count = 4;
    // Four players are not enough by themselves: the multitap setting is what makes at least three
    // of them visible, which the assertion below confirms before the layout is judged.
    psx->settings.multitap = 1;
    ASSERT_GE(launcher_model_visible_player_count(psx.get()), 3);
    DashboardPlan many = launcher_dashboard_plan(psx.get(), 1100);
    EXPECT_TRUE(many.right_scrolls);
    EXPECT_EQ(placed(many), (P{{"game", DASHBOARD_LEFT, false},
                               {"controller", DASHBOARD_RIGHT_TOP, false},
                               {"save", DASHBOARD_RIGHT, true}}));
    // player_count stays at 4, so the right column stops scrolling because of the multitap setting
    // alone.
    psx->settings.multitap = 0;
    EXPECT_FALSE(launcher_dashboard_plan(psx.get(), 1100).right_scrolls);

    // Without a save panel the game panel fills the left column; the tpak panel only when it is offered.
    TrenloLauncherCGameInfo n64_info{};
    auto n64 = model_for("NINTENDO 64", n64_info);
    // The n64 profile lists tpak, but this info does not offer it, so it gets no placement. The
    // game panel's fill flag is set only in the wide layout: at width 600 the same two panels are
    // stacked without it.
    EXPECT_EQ(placed(launcher_dashboard_plan(n64.get(), 1100)),
              (P{{"game", DASHBOARD_LEFT, true}, {"controller", DASHBOARD_RIGHT, false}}));
    EXPECT_EQ(placed(launcher_dashboard_plan(n64.get(), 600)),
              (P{{"game", DASHBOARD_BODY, false}, {"controller", DASHBOARD_BODY, false}}));
}

TEST(LauncherDashboard, APanelThatIsNotAvailableIsLaidOutAsIfAbsent)
{
    using P = std::vector<Placed>;
    TrenloLauncherCGameInfo info{};
    auto psx = model_for("PLAYSTATION", info);
    const LauncherSystemProfile* psx_profile = psx->profile;
    // The save panel's test fails without a profile's memory cards: the wide layout without a save panel.
    LauncherSystemProfile no_cards = *psx_profile;
    // The copy keeps the psx panel lists, with save still among them. Only the two inputs of the
    // save panel's test are cleared, so the panel drops out through its test and not through a
    // shorter list.
    no_cards.disc_based = 0;
    psx->profile = &no_cards;
    psx->has_sram = false;
    EXPECT_EQ(placed(launcher_dashboard_plan(psx.get(), 1100)),
              (P{{"game", DASHBOARD_LEFT, true}, {"controller", DASHBOARD_RIGHT, false}}));
    EXPECT_EQ(placed(launcher_dashboard_plan(psx.get(), 700)),
              (P{{"game", DASHBOARD_BODY, false}, {"controller", DASHBOARD_BODY, false}}));
    // A null model gives a plan with no placements, even at a width that would be laid out wide.
    EXPECT_EQ(launcher_dashboard_plan(nullptr, 1100).count, 0);
}

TEST(LauncherText, TheLookupPassesTextsThroughAndNeverAnswersNull)
{
    EXPECT_STREQ(launcher_i18n_language(), "en");
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
    const char* play = "PLAY";
    // Compares pointers: the text comes back as the very same pointer and not as a copy.
    EXPECT_EQ(launcher_i18n_text(play), play);
}

// A provider over a fixed list of features.
struct FeatureList {
    std::vector<TrenloLauncherCModFeature> features;
    // The default of -1 matches no valid index, so every read in range succeeds until a test sets
    // it.
    int failing_index = -1;  // its get fails
};

// The provider's user pointer carries the list, so these callbacks need no global state.
i32 list_count(void* user) { return static_cast<i32>(static_cast<FeatureList*>(user)->features.size()); }

// Follows the provider's convention of 1 for a record written and 0 for a failed read, in which
// case out is left untouched.
i32 list_get(void* user, i32 index, TrenloLauncherCModFeature* out)
{
    FeatureList& l = *static_cast<FeatureList*>(user);
    // A reader that reused one record without clearing it would bring the hidden flag of an
    // earlier feature into this call.
    EXPECT_EQ(out->hidden, 0) << "the record is zeroed before each read";
    if (index == l.failing_index || index < 0 || index >= static_cast<i32>(l.features.size()))
        return 0;
    *out = l.features[static_cast<size_t>(index)];
    return 1;
}

// Uses the package id as the name too and leaves the other fields zero. strcpy does not check
// lengths, so the text must fit both arrays.
TrenloLauncherCModFeature feature(const char* package, bool hidden, bool enabled)
{
    TrenloLauncherCModFeature f{};
    std::strcpy(f.package_id, package);
    std::strcpy(f.name, package);
    f.hidden = hidden;
    f.enabled = enabled;
    return f;
}

// The provider holds only a pointer to the list, so the list must outlive it, and a later change
// to the list shows in the next read.
TrenloLauncherCModProvider list_provider(FeatureList& list, bool hide)
{
    TrenloLauncherCModProvider p{};
    p.user = &list;
    p.feature_count = list_count;
    p.feature_get = list_get;
    p.hide_hidden_features = hide;
    return p;
}

TEST(LauncherModListing, AHiddenFeatureIsListedOnlyWhenEnabledAndHidingIsOff)
{
    FeatureList list;
    const TrenloLauncherCModProvider hiding = list_provider(list, true), showing = list_provider(list, false);
    // A feature that is not hidden is listed whatever its other flag says. A hidden one is listed
    // only if it is enabled and hiding is off. Concealed asks only whether hiding is on and the
    // feature is hidden, so a hidden, disabled feature with hiding off is neither listed nor
    // concealed.
    struct Case {
        const char* name;
        bool hidden, enabled;
        int listed_hiding, listed_showing, concealed_hiding;
    } cases[] = {
        {"plain, enabled", false, true, 1, 1, 0},
        {"plain, disabled", false, false, 1, 1, 0},
        {"hidden, enabled", true, true, 0, 1, 1},
        {"hidden, disabled", true, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrenloLauncherCModFeature f = feature("pkg", c.hidden, c.enabled);
        EXPECT_EQ(launcher_mod_feature_listed(&hiding, &f), c.listed_hiding);
        EXPECT_EQ(launcher_mod_feature_listed(&showing, &f), c.listed_showing);
        EXPECT_EQ(launcher_mod_feature_listed(nullptr, &f), c.listed_showing) << "no provider hides nothing";
        EXPECT_EQ(launcher_mod_feature_concealed(&hiding, &f), c.concealed_hiding);
        EXPECT_EQ(launcher_mod_feature_concealed(&showing, &f), 0);
        EXPECT_EQ(launcher_mod_feature_concealed(nullptr, &f), 0);
    }
    EXPECT_EQ(launcher_mod_feature_listed(&hiding, nullptr), 0);
    EXPECT_EQ(launcher_mod_feature_concealed(&hiding, nullptr), 0);
}

TEST(LauncherModListing, APackageOfOnlyHiddenFeaturesDisappearsWhileHidingIsOn)
{
    FeatureList list;
    // By index: 0 and 1 are "secret", both hidden; 2 and 3 are "mixed", where only 2 is hidden; 4
    // is "plain". The counts below follow from this order.
    list.features = {feature("secret", true, true), feature("secret", true, false), feature("mixed", true, true),
                     feature("mixed", false, false), feature("plain", false, true)};
    TrenloLauncherCModProvider p = list_provider(list, true);
    EXPECT_EQ(launcher_mod_package_listed(&p, "secret"), 0);
    EXPECT_EQ(launcher_mod_package_listed(&p, "mixed"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, "plain"), 1);
    // A package without any feature stays listed: only having features that are all hidden removes
    // it.
    EXPECT_EQ(launcher_mod_package_listed(&p, "featureless"), 1);
    // Indexes 3 and 4 are counted, and the three hidden ones are left out.
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 2);

    p.hide_hidden_features = 0;
    EXPECT_EQ(launcher_mod_package_listed(&p, "secret"), 1) << "it comes back when hiding is off";
    // Indexes 0, 2, 3 and 4 are counted. Index 1 is hidden and disabled, so it stays out even now.
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 4) << "the enabled hidden ones and the plain ones";

    p.hide_hidden_features = 1;
    EXPECT_EQ(launcher_mod_package_listed(nullptr, "secret"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, nullptr), 1);
    // Without a way to read features nothing shows that a package is all hidden, so it stays
    // listed, while the count of listed features falls to 0.
    TrenloLauncherCModProvider no_get = p;
    no_get.feature_get = nullptr;
    EXPECT_EQ(launcher_mod_package_listed(&no_get, "secret"), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(&no_get), 0);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);

    // A feature whose read fails counts for nothing.
    list.failing_index = 4;
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 1);
    FeatureList empty;
    TrenloLauncherCModProvider none = list_provider(empty, true);
    EXPECT_EQ(launcher_mod_listed_feature_count(&none), 0);
}

}  // namespace KV_TEST_FILE

/*
 * Drives the in-game menu provider through its function table, with a fake host on the other side
 * that records each request and answers as the test tells it to. A helper object attaches the
 * provider for one test, sends it SDL events or changes items through the menu model, and detaches
 * it at the end. Most checks therefore compare what the user would see, such as the status text or
 * whether the menu is open, with what reached the host. The last two tests draw with a real OpenGL
 * context and follow the ownership of the Dear ImGui contexts and the GL objects.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>

#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_theme.h"
#include "launcher/menu_provider.h"
#include "launcher/runtime_ui.h"
#include "support/gl_test_context.h"
#include "support/ui_text_finder.h"

namespace KV_TEST_FILE {

// A host that records what the provider asks of it.
struct FakeHost {
    // These are the answers the fake gives. A test may change them at any moment, and the next
    // host call sees the new value.
    int discs = 2, mounted = 1, netplay = 0, pause_result = 1, restart_bits = 0, insert_result = 0;
    std::vector<int> pauses, exits, inserts;
    std::vector<PsxHostVideoSettings> applied;
    PsxHostVideoSettings video{};
};
// The host functions take no context argument, so the fake they report to has to be global.
// Attached resets it for each test.
FakeHost s_fake;

int fake_set_paused(int paused)
{
    s_fake.pauses.push_back(paused);
    // pause_result decides only whether a pause is granted; a release always succeeds.
    return paused ? s_fake.pause_result : 1;
}
int fake_netplay() { return s_fake.netplay; }
void fake_video_get(PsxHostVideoSettings* out) { *out = s_fake.video; }
int fake_video_apply(const PsxHostVideoSettings* r)
{
    // Stores a copy, so the record can be checked after the provider's own has gone.
    s_fake.applied.push_back(*r);
    return s_fake.restart_bits;
}
int fake_exit(int kind)
{
    s_fake.exits.push_back(kind);
    // Gives a different non-zero answer for each kind: 1 for kind 0, 2 for kind 1 and 3 for kind
    // 2.
    return kind + 1;
}
int fake_disc_count() { return s_fake.discs; }
int fake_disc_mounted() { return s_fake.mounted; }
int fake_disc_insert(int disc)
{
    s_fake.inserts.push_back(disc);
    return s_fake.insert_result;
}

// Starts from a zeroed table, so an entry that is not set here stays null. version and fallback
// are parameters because attaching depends on both.
PsxMenuHost fake_table(u32 version, int fallback)
{
    PsxMenuHost h{};
    h.version = version;
    h.set_paused = fake_set_paused;
    h.netplay_active = fake_netplay;
    h.video_get = fake_video_get;
    h.video_apply = fake_video_apply;
    h.request_exit = fake_exit;
    h.disc_count = fake_disc_count;
    h.disc_mounted = fake_disc_mounted;
    h.disc_insert = fake_disc_insert;
    h.default_provider = fallback;
    return h;
}

// The provider attached to the fake host for one test, detached at its end.
struct Attached {
    // A member, so that the address given to attach stays valid until the destructor detaches, and
    // the same table can be attached again within a test.
    PsxMenuHost host;
    const PsxMenuProvider* p = trenlo_ui_psx_menu_provider();
    int attached = 0;
    explicit Attached(int discs = 2, int fallback = 1, u32 version = 2) : host(fake_table(version, fallback))
    {
        // The fake has to be ready before attach, which already depends on the disc count. The
        // reset also drops whatever an earlier test recorded.
        s_fake = FakeHost{};
        s_fake.discs = discs;
        attached = p->attach(p->context, nullptr, nullptr, &host);
    }
    // Runs after a refused attach too, and after a test that has already detached, so detach must
    // accept being called with nothing attached.
    ~Attached() { p->detach(p->context); }
    // Asked afresh at each use, because the model is null after a detach or a refused attach.
    TrenloRuntimeUi* ui() const { return trenlo_ui_psx_menu_model(); }
    bool open() const { return p->is_open(p->context) != 0; }
    // Returns the provider's answer: 1 when the menu took the key, 0 when it is left to the game.
    int key(SDL_Keycode sym, u16 mod = KMOD_NONE, int repeat = 0) const
    {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.repeat = static_cast<u8>(repeat);
        return p->event(p->context, &e);
    }
    int pad(int button, bool down) const
    {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.button = static_cast<u8>(button);
        return p->event(p->context, &e);
    }
    // Finds an item by its exact id, or gives null when the menu has none. The model must exist,
    // so call this only after a successful attach.
    const TrenloRuntimeUiItem* item(const char* id) const
    {
        for (u64 i = 0; i < ui()->desc.item_count; i++)
            if (std::strcmp(ui()->desc.items[i].id, id) == 0)
                return &ui()->desc.items[i];
        return nullptr;
    }
    // Calls the item's setter directly, without opening its section or moving the selection. The
    // result is 1 for an accepted value and 0 for a refused one.
    int set(const char* id, i32 value) const { return ui()->desc.set_value(nullptr, item(id), value); }
    int enabled(const char* id) const { return trenlo_runtime_ui_item_enabled(ui(), item(id)); }
};

TEST(MenuProvider, AttachesByHostVersionAndDiscCount)
{
    // fallback is the default_provider flag of the host table. The last two attached cases show
    // its effect: with it set two discs are needed, without it one is enough. A disc_max of 0
    // means that no disc items are expected.
    const struct {
        u32 version;
        int fallback, discs, attached;
        i32 disc_max;
        const char* rule;
    } cases[] = {
        {1, 0, 2, 0, 0, "another host table layout is refused"},
        {3, 0, 2, 0, 0, "another host table layout is refused"},
        {2, 1, 1, 0, 0, "as the fallback a single-disc game keeps the front end's menu"},
        {2, 1, 0, 0, 0, "as the fallback a game without disc count keeps the front end's menu"},
        {2, 1, 2, 1, 2, "as the fallback a two-disc game gets the menu and the disc choice"},
        {2, 0, 1, 1, 0, "a registered provider attaches to a single-disc game, without disc items"},
    };
    for (const auto& c : cases) {
        // Made anew in each round, so the previous case is detached before the next one attaches.
        Attached a(c.discs, c.fallback, c.version);
        EXPECT_EQ(a.attached, c.attached) << c.rule;
        if (!c.attached) {
            EXPECT_EQ(a.ui(), nullptr) << c.rule << ": nothing stored";
            // Without a model there are no items to look up.
            continue;
        }
        ASSERT_NE(a.ui(), nullptr);
        EXPECT_STREQ(a.p->name, "trenlo-ui");
        EXPECT_NE(a.item("graphics.render_thread"), nullptr);
        const TrenloRuntimeUiItem* disc = a.item("media.disc");
        if (c.disc_max) {
            ASSERT_NE(disc, nullptr) << c.rule;
            EXPECT_EQ(disc->max, c.disc_max);
            EXPECT_NE(a.item("media.insert"), nullptr);
        } else {
            EXPECT_EQ(disc, nullptr) << c.rule;
        }
    }
}

TEST(MenuProvider, KeysAndTheGamepadChordToggleOnce)
{
    Attached a;
    ASSERT_TRUE(a.attached);
    EXPECT_EQ(a.key(SDLK_ESCAPE), 0) << "a closed menu leaves Escape to the game";
    EXPECT_EQ(a.pad(SDL_CONTROLLER_BUTTON_A, true), 0) << "and the buttons other than the chord";
    EXPECT_EQ(a.pad(SDL_CONTROLLER_BUTTON_A, false), 0);
    EXPECT_EQ(a.key(SDLK_l), 0) << "L alone is the game's";
    EXPECT_FALSE(a.open());
    EXPECT_EQ(a.key(SDLK_F10, KMOD_NONE, 1), 0) << "a repeated F10 does not toggle";
    EXPECT_FALSE(a.open());
    EXPECT_EQ(a.key(SDLK_F10), 1);
    EXPECT_TRUE(a.open());
    // Either Ctrl key works with L; the right one is tried next.
    EXPECT_EQ(a.key(SDLK_l, KMOD_LCTRL), 1);
    EXPECT_FALSE(a.open()) << "Ctrl+L toggles";
    EXPECT_EQ(a.key(SDLK_l, KMOD_RCTRL), 1);
    EXPECT_TRUE(a.open());
    EXPECT_EQ(a.key(SDLK_F10), 1);
    EXPECT_FALSE(a.open());

    // Back alone does nothing visible, but the provider has to remember that it is held for the
    // chord that follows.
    a.pad(SDL_CONTROLLER_BUTTON_BACK, true);
    EXPECT_FALSE(a.open());
    EXPECT_EQ(a.pad(SDL_CONTROLLER_BUTTON_LEFTSTICK, true), 1);
    EXPECT_TRUE(a.open()) << "Back held, then Left Stick, opens";
    a.pad(SDL_CONTROLLER_BUTTON_X, true);
    EXPECT_TRUE(a.open()) << "another button while both stay held does not toggle again";
    // Back is still held from above, so releasing and pressing Left Stick is enough to complete
    // the chord again.
    a.pad(SDL_CONTROLLER_BUTTON_LEFTSTICK, false);
    a.pad(SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    EXPECT_FALSE(a.open()) << "Left Stick released and pressed again toggles";
}

TEST(MenuProvider, ARestartingVideoChangeRestartsOnceOnClose)
{
    Attached a;
    ASSERT_TRUE(a.attached);
    // The fake returns this from every video change. A positive value makes the menu ask for a
    // restart when it closes; the -1 used further down only puts the change off, with no request.
    s_fake.restart_bits = 4;
    a.p->set_open(a.p->context, 1);
    // The setter reports success and the host gets the change at once; only the restart waits for
    // the menu to close.
    ASSERT_EQ(a.set("graphics.render_thread", 1), 1);
    ASSERT_EQ(s_fake.applied.size(), 1u);
    EXPECT_EQ(s_fake.applied[0].render_thread, 1u);
    EXPECT_STREQ(trenlo_runtime_ui_status(a.ui()), "Applies with a quick restart when you close the menu");
    a.p->set_open(a.p->context, 0);
    EXPECT_EQ(s_fake.exits, std::vector<int>{2}) << "closing asks for the quick restart";
    a.p->set_open(a.p->context, 1);
    a.p->set_open(a.p->context, 0);
    EXPECT_EQ(s_fake.exits, std::vector<int>{2}) << "exactly once: reopening forgot the bits";

    s_fake.restart_bits = -1;
    a.p->set_open(a.p->context, 1);
    a.set("display.fullscreen", 1);
    EXPECT_STREQ(trenlo_runtime_ui_status(a.ui()), "Applies after the match");
    a.p->set_open(a.p->context, 0);
    // The single exit is the one from the first half of the test, so the postponed change added
    // none.
    EXPECT_EQ(s_fake.exits.size(), 1u);
}

TEST(MenuProvider, TheUserReadsTheRestartNoticeNotSaved)
{
    Attached a;
    ASSERT_TRUE(a.attached);
    s_fake.restart_bits = 4;
    a.p->set_open(a.p->context, 1);
    TrenloRuntimeUi* ui = a.ui();
    ASSERT_TRUE(trenlo_runtime_ui_open_section(ui, "Graphics"));
    // The change is made here through the menu's input handling and not by calling the setter as
    // the test above does. The status read at the end is therefore what remains after the model
    // itself has processed the step.
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_CONFIRM, 1, 0);
    EXPECT_EQ(trenlo_runtime_ui_current_item(ui), a.item("graphics.render_thread"));
    trenlo_runtime_ui_handle_input(ui, TRENLO_UI_INPUT_RIGHT, 1, 0);
    EXPECT_STREQ(trenlo_runtime_ui_status(ui), "Applies with a quick restart when you close the menu");
}

TEST(MenuProvider, DiscChoiceAndInsert)
{
    Attached a(2);
    ASSERT_TRUE(a.attached);
    // Set after the attach and before opening, so the subtitle has to come from a later question
    // to the host and not from a value kept at attach.
    s_fake.mounted = 2;
    a.p->set_open(a.p->context, 1);
    EXPECT_STREQ(a.ui()->desc.subtitle, "Mounted: Disc 2");
    // Discs are numbered from 1, so with two discs only 1 and 2 are accepted. 0 and 3 lie just
    // outside that range.
    for (const i32 refused : {0, 3, -1})
        EXPECT_EQ(a.set("media.disc", refused), 0) << refused << " of 2 discs is refused";
    i32 v = 0;
    ASSERT_TRUE(trenlo_runtime_ui_current_value(a.ui(), a.item("media.disc"), &v));
    EXPECT_EQ(v, 2) << "the mounted disc stays chosen";
    EXPECT_EQ(a.set("media.disc", 1), 1);

    EXPECT_EQ(a.enabled("media.insert"), 1);
    // Changed while the menu is open: whether an item is enabled is asked of the host each time.
    s_fake.netplay = 1;
    EXPECT_EQ(a.enabled("media.insert"), 0) << "disc items are disabled during netplay";
    EXPECT_EQ(a.enabled("media.disc"), 0);
    s_fake.insert_result = 3;
    // Calling activate directly passes over the disabled state, so the host's own refusal is what
    // gets tested. A result of 3 and a result of -1 give different messages, and only 0 closes the
    // menu.
    a.ui()->desc.activate(nullptr, a.item("media.insert"));
    EXPECT_STREQ(trenlo_runtime_ui_status(a.ui()), "Disc changes are unavailable in this game mode.");
    EXPECT_TRUE(a.open());
    s_fake.insert_result = -1;
    a.ui()->desc.activate(nullptr, a.item("media.insert"));
    EXPECT_STREQ(trenlo_runtime_ui_status(a.ui()), "That disc could not be inserted.");
    s_fake.insert_result = 0;
    a.ui()->desc.activate(nullptr, a.item("media.insert"));
    // The last insert names disc 1, the disc chosen above, although disc 2 is still the mounted
    // one.
    EXPECT_EQ(s_fake.inserts.back(), 1);
    EXPECT_FALSE(a.open()) << "a queued disc change closes the menu";
}

TEST(MenuProvider, PauseInMenuActsAtOnce)
{
    Attached a;
    ASSERT_TRUE(a.attached);
    a.p->set_open(a.p->context, 1);
    EXPECT_EQ(s_fake.pauses, std::vector<int>{1}) << "opening pauses";
    a.set("system.pause_in_menu", 0);
    EXPECT_EQ(s_fake.pauses, (std::vector<int>{1, 0})) << "turned off while open: resumes at once";
    a.set("system.pause_in_menu", 1);
    EXPECT_EQ(s_fake.pauses, (std::vector<int>{1, 0, 1})) << "turned on while open: pauses at once";
    a.p->set_open(a.p->context, 0);
    EXPECT_EQ(s_fake.pauses.back(), 0) << "closing releases the pause";

    // From here the fake refuses to pause, as in an online game. The setting is on again from the
    // step above, so opening still asks.
    s_fake.pause_result = 0;
    s_fake.pauses.clear();
    a.p->set_open(a.p->context, 1);
    EXPECT_STREQ(trenlo_runtime_ui_status(a.ui()), "Online: the game keeps running");
    a.p->set_open(a.p->context, 0);
    // The list was cleared before opening, so it holds the request alone. A 0 after it would mean
    // that closing released a pause that was never granted.
    EXPECT_EQ(s_fake.pauses, std::vector<int>{1}) << "a refused pause is not released";
}

TEST(MenuProvider, ExitsAndResume)
{
    Attached a;
    ASSERT_TRUE(a.attached);
    // The numbers are the kinds of exit the host is asked for: 1 for the launcher and 0 for
    // quitting. Resuming only closes the menu and asks for nothing.
    const struct {
        const char* id;
        std::vector<int> exits;
    } cases[] = {{"system.resume", {}}, {"system.return_to_launcher", {1}}, {"system.quit", {0}}};
    for (const auto& c : cases) {
        // Each item closes the menu, so every round clears the record and opens it again.
        s_fake.exits.clear();
        a.p->set_open(a.p->context, 1);
        EXPECT_EQ(a.ui()->desc.activate(nullptr, a.item(c.id)), 0) << c.id << ": the model shows no \"Done\"";
        EXPECT_FALSE(a.open()) << c.id;
        EXPECT_EQ(s_fake.exits, c.exits) << c.id;
    }
}

TEST(MenuProvider, DrawsInItsOwnContextAndLeavesTheCallersCurrent)
{
    ASSERT_TRUE(gl_test_start(1)) << "an OpenGL 3.3 context on Mesa";
    ImGuiContext* caller = ImGui::CreateContext();
    ImGui::SetCurrentContext(caller);
    {
        // The inner block makes the detach happen before the checks below it and while the
        // caller's context still exists.
        Attached a;
        ASSERT_TRUE(a.attached);
        ASSERT_NE(gl_test_present_window(640, 480), nullptr);
        a.p->draw(a.p->context, 640, 480);
        EXPECT_EQ(ImGui::GetCurrentContext(), caller) << "a closed menu draws nothing and changes nothing";
        a.p->set_open(a.p->context, 1);
        // Draws twice because Dear ImGui can keep a new window hidden for its first frame while it
        // measures the contents. The second frame also shows that the context is restored on every
        // draw and not only on the first.
        for (int frame = 0; frame < 2; frame++) {
            a.p->draw(a.p->context, 640, 480);
            EXPECT_EQ(ImGui::GetCurrentContext(), caller) << "the caller's context is current again";
        }
        UiShot s;
        s.width = 640;
        s.height = 480;
        s.rgb = gl_test_window_rgb(640, 480);
        gl_test_present_window_done();
        unsigned char* pixels;
        int w, h;
        // Must come before Fonts[0] is used: the caller's context has drawn nothing, and this call
        // builds its atlas, adding the default font if there is none.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // the same default font as the menu's
        const LauncherThemeColor c = launcher_theme_by_name("psx").highlight;
        // Turns each channel from 0..1 into a byte, rounded to the nearest: 0.5 gives 127.5 + 0.5
        // = 128, and 1.0 gives 255.5, which is cut to 255.
        const u8 highlight[3] = {static_cast<u8>(c.r * 255.0f + 0.5f), static_cast<u8>(c.g * 255.0f + 0.5f),
                                 static_cast<u8>(c.b * 255.0f + 0.5f)};
        EXPECT_TRUE(ui_text_find(s, ImGui::GetIO().Fonts->Fonts[0], "Game menu", 48, 48, 3, highlight).found)
            << "the menu is drawn into the game's frame";
    }
    EXPECT_EQ(ImGui::GetCurrentContext(), caller) << "the detach released the menu's context and kept the caller's";
    EXPECT_EQ(trenlo_ui_psx_menu_gl_state(), 0);
    ImGui::DestroyContext(caller);
}

// Dear ImGui's allocations while one is in scope: what was made then and is not freed yet. Memory made
// before goes back to the allocator that made it.
class ImGuiAllocations {
public:
    ImGuiAllocations()
    {
        // The old functions are fetched before they are replaced, because they still do the real
        // work and are put back at the end. Dear ImGui gets this object's address, so the object
        // must stay where it is.
        ImGui::GetAllocatorFunctions(&m_alloc, &m_free, &m_user);
        ImGui::SetAllocatorFunctions(alloc, release, this);
    }
    ~ImGuiAllocations() { ImGui::SetAllocatorFunctions(m_alloc, m_free, m_user); }
    size_t live() const { return m_live.size(); }

private:
    // Passes the request on and notes the pointer. The set allocates through the standard library
    // and not through Dear ImGui, so noting it does not call back into this function.
    static void* alloc(size_t bytes, void* self)
    {
        auto* a = static_cast<ImGuiAllocations*>(self);
        void* p = a->m_alloc(bytes, a->m_user);
        a->m_live.insert(p);
        return p;
    }
    // Erasing a pointer that is not in the set does nothing, so null and memory made earlier go
    // straight to the old function. There is no lock: the test joins its detaching threads before
    // it goes on.
    static void release(void* p, void* self)
    {
        auto* a = static_cast<ImGuiAllocations*>(self);
        a->m_live.erase(p);
        a->m_free(p, a->m_user);
    }
    ImGuiMemAllocFunc m_alloc = nullptr;
    ImGuiMemFreeFunc m_free = nullptr;
    void* m_user = nullptr;
    std::unordered_set<void*> m_live;
};

// The host may detach from a thread where the game's GL context is not current (the render thread draws):
// the GL objects are then freed by the next draw on the GL thread, in the context that made them, and a
// draw in another context frees the old record without deleting names that now belong to that context.
TEST(MenuProvider, ADetachWithoutTheContextLeavesTheReleaseToTheNextDraw)
{
    ASSERT_TRUE(gl_test_start(1)) << "an OpenGL 3.3 context on Mesa";
    // Declared before any context is made, so that the caller's context is counted from its first
    // allocation, and destroyed after everything that uses it.
    ImGuiAllocations allocations;
    ImGuiContext* caller = ImGui::CreateContext();
    ImGui::SetCurrentContext(caller);
    {
        Attached a;
        ASSERT_TRUE(a.attached);
        ASSERT_NE(gl_test_present_window(640, 480), nullptr);
        a.p->set_open(a.p->context, 1);
        a.p->draw(a.p->context, 640, 480);
        EXPECT_EQ(trenlo_ui_psx_menu_gl_state(), 1);
        // A GL context is current for one thread at a time, so a new thread has none. The join
        // keeps the detach from overlapping with the steps that follow.
        std::thread([&a] { a.p->detach(a.p->context); }).join();
        // The state is 0 with no GL objects held, 1 while the menu holds them, and 2 when they
        // wait to be released by a later draw.
        EXPECT_EQ(trenlo_ui_psx_menu_gl_state(), 2) << "no GL call without the context";
        EXPECT_EQ(trenlo_ui_psx_menu_model(), nullptr) << "the menu itself is gone at once";

        // Attaching again is allowed while the old objects still wait; the draw below has to deal
        // with them before it makes new ones.
        ASSERT_EQ(a.p->attach(a.p->context, nullptr, nullptr, &a.host), 1);
        a.p->set_open(a.p->context, 1);
        a.p->draw(a.p->context, 640, 480);
        EXPECT_EQ(trenlo_ui_psx_menu_gl_state(), 1) << "released, then made afresh for this draw";
        EXPECT_EQ(ImGui::GetCurrentContext(), caller);

        // The game's context replaced by another before the next draw.
        SDL_Window* window = SDL_GL_GetCurrentWindow();
        // Kept so that it can be made current again at the end, since SDL makes a newly created
        // context the current one.
        SDL_GLContext game = SDL_GL_GetCurrentContext();
        // Leaves the objects waiting once more, this time with their own context about to be
        // replaced.
        std::thread([&a] { a.p->detach(a.p->context); }).join();
        SDL_GLContext other = SDL_GL_CreateContext(window);
        ASSERT_NE(other, nullptr) << SDL_GetError();
        // Textures of the new context under the low names, where the old context's font texture stood.
        std::vector<GLuint> probes(512);
        glGenTextures(static_cast<GLsizei>(probes.size()), probes.data());
        // glGenTextures only reserves the names. Binding each one creates the texture, and without
        // that glIsTexture would answer false for every name below.
        for (GLuint name : probes)
            glBindTexture(GL_TEXTURE_2D, name);
        glBindTexture(GL_TEXTURE_2D, 0);
        ASSERT_EQ(a.p->attach(a.p->context, nullptr, nullptr, &a.host), 1);
        a.p->set_open(a.p->context, 1);
        a.p->draw(a.p->context, 640, 480);
        EXPECT_EQ(trenlo_ui_psx_menu_gl_state(), 1);
        size_t kept = 0;
        // A name deleted by the draw would no longer be a texture, so kept would fall below 512.
        for (GLuint name : probes)
            kept += glIsTexture(name) ? 1 : 0;
        EXPECT_EQ(kept, probes.size()) << "the old context's names are not deleted in the new one";
        // This detach runs on the test's own thread while the context that made the objects is
        // current, so nothing has to wait.
        a.p->detach(a.p->context);
        EXPECT_EQ(trenlo_ui_psx_menu_gl_state(), 0) << "with its context current the release is immediate";
        glDeleteTextures(static_cast<GLsizei>(probes.size()), probes.data());
        // The game's context comes back before the other is deleted, so the remaining steps and
        // the detach in Attached's destructor run with it current.
        SDL_GL_MakeCurrent(window, game);
        SDL_GL_DeleteContext(other);
        gl_test_present_window_done();
    }
    EXPECT_EQ(ImGui::GetCurrentContext(), caller);
    ImGui::DestroyContext(caller);
    // Read only after the caller's context is destroyed, because its memory was counted too.
    EXPECT_EQ(allocations.live(), 0u) << "every context and back-end record the menu made is freed";
}

}  // namespace KV_TEST_FILE

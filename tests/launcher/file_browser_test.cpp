// Picking a file or a folder: the launcher's own browser over real temporary folders (its listing, filter,
// order, the save-mode questions, broken folders and links, the hand-back), and `ui_pick` over a recording
// program named zenity first on PATH, which runs as a real child and falls back to the browser when it cannot.
#include "launcher/ui/file_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/pickers.h"
#include "support/dialog_recorder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using Args = std::vector<std::string>;

// Puts the pickers' globals back whatever a test left.
struct PickerReset {
    // Moving in a fresh default state drops the entries, the patterns and the callback of an
    // earlier pick in one step. The failure flag is a separate global and needs its own line.
    PickerReset()
    {
        BuiltinPickerState idle;
        g_picker = std::move(idle);
        g_native_picker_failed = false;
    }
    ~PickerReset()
    {
        // Callbacks in these tests hold references to locals of the test. Clearing the state here
        // keeps such a callback from staying in g_picker for the next test. Tests declare this
        // object first, so this runs after their later locals are gone.
        BuiltinPickerState idle;
        g_picker = std::move(idle);
        g_native_picker_failed = false;
    }
};

// A folder of games: two subfolders (one sorting after every file), a disc sheet in capitals, its track, a
// text file and a link to a folder.
struct GameFolder {
    // Must stay above `root`, whose initialiser calls dir.file().
    TempDir dir;
    std::string root = dir.file("games");
    GameFolder()
    {
        // In plain name order "zeta" would come last, after "track.bin", so finding it ahead of
        // the files shows that folders are grouped first.
        fs::create_directories(root + "/Alpha");
        fs::create_directories(root + "/zeta");
        // The capitals meet lower-case patterns in the tests, which is how matching without regard
        // to case gets checked.
        test_write_file(root + "/GAME.CUE", "FILE \"track.bin\" BINARY\n");
        test_write_file(root + "/track.bin", "x");
        test_write_file(root + "/readme.txt", "hello");
        fs::create_directory_symlink(root + "/Alpha", root + "/linked");
        // A link back to the folder that holds it.
        fs::create_directory_symlink(root + "/Alpha", root + "/Alpha/again");
    }
};

// Opens the picker with no model and then refreshes by hand, since no frame is drawn to do it.
// After this call g_picker.entries holds the listing of `folder`, so listed() can be compared
// directly.
void open_on(const std::string& folder, int kind, std::vector<std::string> patterns, PickCallback done = {})
{
    PickRequest r;
    r.kind = kind;
    r.start_path = folder;
    r.patterns = std::move(patterns);
    r.callback = std::move(done);
    open_builtin_picker(nullptr, std::move(r));
    builtin_picker_refresh();
}

Names listed()
{
    // Keeps the order of the entries and marks folders with a leading "/", so one comparison
    // checks the names, the order and the kind of entry together.
    Names out;
    for (const PickerEntry& e : g_picker.entries)
        out.push_back((e.is_dir ? "/" : "") + fs::path(e.path).filename().string());
    return out;
}

TEST(LauncherFileBrowser, ListsFoldersFirstAndFilesThroughThePatterns)
{
    PickerReset reset;
    GameFolder games;
    struct Case {
        const char* what;
        int kind;
        std::vector<std::string> patterns;
        Names want;
    };
    // "linked" stands among the folders: a link to a folder is listed as one.
    const Names every = {"/Alpha", "/linked", "/zeta", "GAME.CUE", "readme.txt", "track.bin"};
    // In the row with "*.iso" nothing matches the first pattern, so the files come through the
    // empty one. "*xgame.cue" asks for a 9-character ending while "GAME.CUE" has 8, so the
    // comparison must not reach before the start of the name. Folders appear whatever the patterns
    // say.
    const Case cases[] = {
        {"disc patterns, any case",
         PICK_OPEN_FILE,
         {"*.cue", "*.bin"},
         {"/Alpha", "/linked", "/zeta", "GAME.CUE", "track.bin"}},
        {"*.* is every file", PICK_OPEN_FILE, {"*.*"}, every},
        {"an empty pattern is every file", PICK_OPEN_FILE, {"*.iso", ""}, every},
        {"no patterns", PICK_OPEN_FILE, {}, every},
        {"a whole name, any case", PICK_SAVE_FILE, {"game.cue"}, {"/Alpha", "/linked", "/zeta", "GAME.CUE"}},
        {"a suffix longer than the name", PICK_OPEN_FILE, {"*xgame.cue"}, {"/Alpha", "/linked", "/zeta"}},
        {"folders only", PICK_FOLDER, {"*.cue"}, {"/Alpha", "/linked", "/zeta"}},
    };
    for (const Case& c : cases) {
        open_on(games.root, c.kind, c.patterns);
        EXPECT_EQ(listed(), c.want) << c.what;
        // The emptiness test comes first because entries[0] must not be read from an empty list.
        EXPECT_TRUE(g_picker.entries.empty() || g_picker.entries[0].is_dir) << c.what;
    }
}

// Dot-folders and dot-files (a home folder is full of them) are listed only when the user asks.
TEST(LauncherFileBrowser, HiddenNamesAreListedOnlyWhenAsked)
{
    PickerReset reset;
    GameFolder games;
    fs::create_directories(fs::path(games.root) / ".cache");
    // The name fits the "*.cue" pattern used below, so its absence from the first listing is due
    // to the leading dot and not to the filter.
    std::ofstream(fs::path(games.root) / ".secret.cue") << "x";
    open_on(games.root, PICK_OPEN_FILE, {"*.cue"});
    EXPECT_EQ(listed(), (Names{"/Alpha", "/linked", "/zeta", "GAME.CUE"}));
    g_picker.show_hidden = true;
    // Setting the flag alone changes nothing in the list already read; rescan makes the refresh
    // read the same folder again.
    g_picker.rescan = true;
    builtin_picker_refresh();
    // Hidden names keep to the same grouping: the dot-folder heads the folders and the dot-file
    // heads the files.
    EXPECT_EQ(listed(), (Names{"/.cache", "/Alpha", "/linked", "/zeta", ".secret.cue", "GAME.CUE"}));
}

TEST(LauncherFileBrowser, ThePatternTestOnNames)
{
    PickerReset reset;
    struct Case {
        std::vector<std::string> patterns;
        const char* path;
        bool match;
    };
    // Only the last part of the path is tested, so "/x.cue/readme" fails "*.cue". The star may
    // stand for nothing, so ".cue" passes. A pattern without a star has to equal the whole name:
    // "c" takes "c" and not "abc". With several patterns one match is enough, and an empty list
    // matches.
    const Case cases[] = {
        {{"*.cue"}, "/x/GAME.CUE", true},
        {{"*.cue"}, "/x/game.cue.txt", false},
        {{"*.cue"}, "/x.cue/readme", false},
        {{"*.cue"}, "/x/.cue", true},
        {{"c"}, "/x/c", true},
        {{"c"}, "/x/abc", false},
        {{"*"}, "/x/anything", true},
        {{"*.bin", "*.rom"}, "/x/SCPH.ROM", true},
        {{}, "/x/anything", true},
    };
    for (const Case& c : cases) {
        // The matcher reads the patterns from g_picker, so they can be set directly without
        // opening a picker on a folder.
        g_picker.patterns = c.patterns;
        EXPECT_EQ(builtin_picker_matches(c.path), c.match) << c.path;
    }
    // A pattern is set before the null test, because with an empty list a name would match anyway.
    g_picker.patterns = {"*.cue"};
    EXPECT_FALSE(builtin_picker_matches(nullptr));
}

TEST(LauncherFileBrowser, SaveModeAsksOnceBeforeReplacingAndChecksTheFolder)
{
    PickerReset reset;
    GameFolder games;
    std::vector<std::string> answers;
    // A null path means the pick was cancelled. It is turned into a word because a std::string
    // cannot be built from null.
    auto record = [&](const char* p) { answers.push_back(p ? p : "(cancel)"); };

    open_on(games.root, PICK_SAVE_FILE, {}, record);
    // Fills the name field the way typing would. builtin_picker_act then returns true when the
    // pick is finished and false when the browser stays open with a message.
    std::snprintf(g_picker.file_name, sizeof g_picker.file_name, "new.sav");
    EXPECT_TRUE(builtin_picker_act());
    ASSERT_EQ(answers, (Names{games.root + "/new.sav"})) << "a bare name saves into the shown folder";
    EXPECT_FALSE(g_picker.open);

    // A finished pick leaves the picker idle, so the next part opens it again.
    open_on(games.root, PICK_SAVE_FILE, {}, record);
    std::snprintf(g_picker.file_name, sizeof g_picker.file_name, "readme.txt");
    // The first press on an existing name only arms the overwrite; the callback is not called and
    // the file is not handed back yet.
    EXPECT_FALSE(builtin_picker_act());
    EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
    EXPECT_TRUE(g_picker.overwrite_armed);
    // Editing takes the confirmation back. The order is therefore press, edit, press, press: the
    // first two presses ask and the third hands the path back. Without this step a confirmation
    // for one name could replace a file of another.
    builtin_picker_name_edited();
    EXPECT_FALSE(builtin_picker_act()) << "an edited name is asked about again";
    EXPECT_TRUE(g_picker.open);
    EXPECT_TRUE(builtin_picker_act()) << "the second press replaces it";
    EXPECT_EQ(answers.back(), games.root + "/readme.txt");

    struct Refusal {
        const char* name;
        const char* message;
    };
    // "missing/x.sav" is looked up inside the shown folder, the second path is taken as absolute.
    // "Alpha/" names a folder that exists but leaves nothing after the slash, so it gets the same
    // message as an empty name.
    const Refusal refusals[] = {
        {"missing/x.sav", "That folder does not exist."},
        {"/nonexistent-folder-kv/x.sav", "That folder does not exist."},
        {"", "Type a file name to save as."},
        {"Alpha/", "Type a file name to save as."},
    };
    for (const Refusal& r : refusals) {
        // Opening again for each row clears the message of the row before, so a match below cannot
        // be a leftover.
        open_on(games.root, PICK_SAVE_FILE, {}, record);
        std::snprintf(g_picker.file_name, sizeof g_picker.file_name, "%s", r.name);
        EXPECT_FALSE(builtin_picker_act()) << r.name;
        EXPECT_STREQ(g_picker.message, r.message) << r.name;
        EXPECT_TRUE(g_picker.open) << r.name;
    }
    // The two answers are new.sav and readme.txt; none of the four refusals reached the callback.
    EXPECT_EQ(answers.size(), 2u);

    // Only a leading "/" is absolute here: a drive-like name is a folder inside the shown one.
    fs::create_directory(games.root + "/C:");
    open_on(games.root, PICK_SAVE_FILE, {}, record);
    std::snprintf(g_picker.file_name, sizeof g_picker.file_name, "C:/x.sav");
    EXPECT_TRUE(builtin_picker_act());
    EXPECT_EQ(answers.back(), games.root + "/C:/x.sav");
}

TEST(LauncherFileBrowser, OpenAndFolderModesTakeOnlyWhatExists)
{
    PickerReset reset;
    GameFolder games;
    std::string answer = "none";
    auto record = [&](const char* p) { answer = p ? p : "(cancel)"; };

    open_on(games.root, PICK_OPEN_FILE, {"*.cue"}, record);
    // The label is read when the message is made, so setting it after opening is enough. Once it
    // is cleared below, the message falls back to the general wording.
    g_picker.patterns_label = "Discs";
    // This file exists but does not fit "*.cue". The next name fits the pattern but has no file
    // behind it. Either failure keeps the pick open.
    std::snprintf(g_picker.file_name, sizeof g_picker.file_name, "%s/readme.txt", games.root.c_str());
    EXPECT_FALSE(builtin_picker_act());
    EXPECT_STREQ(g_picker.message, "Select an existing file matching: Discs");
    g_picker.patterns_label.clear();
    std::snprintf(g_picker.file_name, sizeof g_picker.file_name, "%s/GONE.CUE", games.root.c_str());
    EXPECT_FALSE(builtin_picker_act());
    EXPECT_STREQ(g_picker.message, "Select an existing file of the right type.");
    // Choosing a file row puts its path into the name field and clears the message. It does not
    // answer yet; that takes the act two lines below.
    builtin_picker_choose({games.root + "/GAME.CUE", false});
    EXPECT_STREQ(g_picker.message, "");
    EXPECT_TRUE(builtin_picker_act());
    EXPECT_EQ(answer, games.root + "/GAME.CUE");

    open_on(games.root, PICK_FOLDER, {}, record);
    // In folder mode the answer is the shown directory, not the name field, so the test changes
    // g_picker.directory.
    std::snprintf(g_picker.directory, sizeof g_picker.directory, "%s/nope", games.root.c_str());
    EXPECT_FALSE(builtin_picker_act());
    EXPECT_STREQ(g_picker.message, "Open an existing folder first.");
    std::snprintf(g_picker.directory, sizeof g_picker.directory, "%s", games.root.c_str());
    EXPECT_TRUE(builtin_picker_act());
    EXPECT_EQ(answer, games.root);
}

TEST(LauncherFileBrowser, UpHomeLinksAndFoldersThatCannotBeOpened)
{
    PickerReset reset;
    GameFolder games;
    // HOME is the game folder itself, so going home can be compared with games.root.
    ScopedEnv home("HOME", games.root.c_str());
    open_on(games.root, PICK_OPEN_FILE, {});
    std::snprintf(g_picker.directory, sizeof g_picker.directory, "games");
    builtin_picker_up();
    EXPECT_STREQ(g_picker.directory, "games") << "a single relative name has no parent to go to";

    std::snprintf(g_picker.directory, sizeof g_picker.directory, "%s/Alpha", games.root.c_str());
    builtin_picker_up();
    EXPECT_EQ(std::string(g_picker.directory), games.root);
    // Choosing a folder row enters it. Leaving the home folder first makes sure the check after
    // builtin_picker_home() cannot pass by standing still.
    builtin_picker_choose({games.root + "/zeta", true});
    builtin_picker_home();
    EXPECT_EQ(std::string(g_picker.directory), games.root);

    // A linked folder is followed to where it leads; a link back to its own folder leads there, not deeper.
    const std::string alpha = fs::canonical(games.root + "/Alpha").string();
    builtin_picker_choose({games.root + "/linked", true});
    EXPECT_EQ(std::string(g_picker.directory), alpha);
    builtin_picker_refresh();
    EXPECT_EQ(listed(), (Names{"/again"}));
    // If the path were only extended, each visit would add another "/again" without end. Resolved,
    // it comes back to the same folder.
    builtin_picker_choose({alpha + "/again", true});
    EXPECT_EQ(std::string(g_picker.directory), alpha);

    // A path through a file can never be opened; as a user other than root a folder of mode 000 cannot either.
    std::vector<std::string> broken = {games.root + "/readme.txt/inner"};
    const std::string locked = games.root + "/locked";
    fs::create_directory(locked);
    chmod(locked.c_str(), 0);
    // Root may read a folder whatever its mode, so for root this case would fail to produce the
    // error.
    if (geteuid() != 0)
        broken.push_back(locked);
    for (const std::string& folder : broken) {
        // Only the path is changed here, without setting rescan, and the refresh still has to
        // report the new folder.
        std::snprintf(g_picker.directory, sizeof g_picker.directory, "%s", folder.c_str());
        // Cleared first, because a message already shown is kept and would hide the one expected
        // below.
        g_picker.message[0] = '\0';
        builtin_picker_refresh();
        EXPECT_TRUE(g_picker.entries.empty()) << folder;
        EXPECT_STREQ(g_picker.message, "Unable to open this folder.") << folder;
        // Another message already shown stays.
        std::snprintf(g_picker.message, sizeof g_picker.message, "earlier");
        // The folder is the same as before, so rescan is needed to make the reading fail a second
        // time. Otherwise "earlier" could survive just because nothing was read.
        g_picker.rescan = true;
        builtin_picker_refresh();
        EXPECT_STREQ(g_picker.message, "earlier");
        // And the browser goes on working.
        builtin_picker_home();
        builtin_picker_refresh();
        EXPECT_STREQ(g_picker.message, "");
        EXPECT_FALSE(g_picker.entries.empty());
        EXPECT_TRUE(g_picker.open);
    }
    // Gives the owner access again so that the temporary tree can be read when it is removed. The
    // checks in the loop do not return early, so this line is reached even when one fails.
    chmod(locked.c_str(), 0755);
}

TEST(LauncherFileBrowser, FinishingLeavesThePickerIdleBeforeTheCallbackWhichMayPickAgain)
{
    PickerReset reset;
    GameFolder games;
    int calls = 0;
    bool idle_inside = false;
    // The callback looks at g_picker from inside and then starts a new pick. For both to work,
    // finishing has to take the callback out and reset the state before calling it; a reset
    // afterwards would wipe out the pick started here.
    open_on(games.root, PICK_OPEN_FILE, {"*.cue"}, [&](const char* path) {
        ++calls;
        idle_inside = path == nullptr && !g_picker.open && std::string(g_picker.title) == "Select file" &&
                      g_picker.patterns.empty() && !g_picker.on_done && g_picker.directory[0] == '\0';
        // This request carries no callback, so finishing it below calls nothing and the count
        // stays at 1.
        PickRequest next;
        next.kind = PICK_FOLDER;
        next.title = "Then a folder";
        next.start_path = games.root;
        open_builtin_picker(nullptr, std::move(next));
    });
    g_picker.patterns_label = "Discs";
    builtin_picker_finish(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(idle_inside);
    EXPECT_TRUE(g_picker.open) << "the pick the callback started is in progress";
    EXPECT_STREQ(g_picker.title, "Then a folder");
    builtin_picker_finish(nullptr);
    EXPECT_EQ(calls, 1) << "each callback runs once";
}

TEST(LauncherFileBrowser, StartsAtTheRequestedFileOrTheFallbacks)
{
    PickerReset reset;
    GameFolder games;
    // A second folder apart from the games, so a fallback to HOME cannot be mistaken for the
    // folder of the requested file.
    TempDir home;
    ScopedEnv env("HOME", home.path().c_str());
    // The image's folder wins over HOME, so a value left in the environment would upset the rows
    // that expect home.path().
    env.set("TRENLO_APPIMAGE_PATH", nullptr);
    struct Case {
        const char* what;
        int kind;
        std::string start;
        std::string directory;
        std::string file;
        const char* title;
    };
    const std::string cue = games.root + "/GAME.CUE";
    // A start that names a file gives its folder and, except for a folder request, the full path
    // in the name field. For "gone.cue" the parent folder still exists, yet the browser falls back
    // to HOME and does not open that parent.
    const Case cases[] = {
        {"a file", PICK_OPEN_FILE, cue, games.root, cue, "Select file"},
        {"a file for saving", PICK_SAVE_FILE, cue, games.root, cue, "Save file"},
        {"a file for a folder request", PICK_FOLDER, cue, games.root, "", "Select folder"},
        {"a folder", PICK_OPEN_FILE, games.root + "/zeta", games.root + "/zeta", "", "Select file"},
        {"a start that is gone", PICK_OPEN_FILE, games.root + "/gone.cue", home.path(), "", "Select file"},
        {"no start", PICK_OPEN_FILE, "", home.path(), "", "Select file"},
    };
    for (const Case& c : cases) {
        open_on(c.start, c.kind, {});
        EXPECT_EQ(std::string(g_picker.directory), c.directory) << c.what;
        EXPECT_EQ(std::string(g_picker.file_name), c.file) << c.what;
        EXPECT_STREQ(g_picker.title, c.title) << c.what;
        // open_on has already refreshed the listing, so the request to focus the name field must
        // outlast a refresh.
        EXPECT_TRUE(g_picker.open && g_picker.focus_name) << c.what;
    }
    // The folder of the program's image comes before HOME.
    env.set("TRENLO_APPIMAGE_PATH", (games.root + "/zeta/Game.AppImage").c_str());
    open_on("", PICK_OPEN_FILE, {});
    EXPECT_EQ(std::string(g_picker.directory), games.root + "/zeta");
}

// The browser's frame in a real Dear ImGui context without a window: the keyboard's arrows and Enter pick a
// row, and Cancel hands back null.
struct Ui {
    ImGuiContext* ctx = ImGui::CreateContext();
    LauncherTheme theme = launcher_theme_by_name("psx");
    // Indexes into io.KeysDown, linked to ImGui's own keys by the KeyMap lines below. They start
    // at 1 because frame() uses 0 for no key.
    enum { k_down = 1, k_up = 2, k_enter = 3 };
    Ui()
    {
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes a settings file, so no window layout
        // carries over between runs.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1100, 880);
        // ImGui needs a time step above zero; a fixed one also makes the frames repeatable.
        io.DeltaTime = 1.0f / 60.0f;
        io.KeyMap[ImGuiKey_DownArrow] = k_down;
        io.KeyMap[ImGuiKey_UpArrow] = k_up;
        io.KeyMap[ImGuiKey_Enter] = k_enter;
        unsigned char* pixels;
        int w, h;
        // Called for its side effect: it builds the font atlas, which NewFrame needs since no
        // renderer does it here. The pixels are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~Ui() { ImGui::DestroyContext(ctx); }
    // One frame with `key` held (0 none).
    void frame(int key = 0)
    {
        ImGuiIO& io = ImGui::GetIO();
        // Clears the keys held in the last frame first, so at most one key is down in a frame.
        for (bool& down : io.KeysDown)
            down = false;
        if (key)
            io.KeysDown[key] = true;
        ImGui::NewFrame();
        ImGui::Begin("host");
        draw_builtin_rom_picker_contents(nullptr, theme, false);
        ImGui::End();
        ImGui::Render();
    }
    void press(int key)
    {
        // One frame with the key down and one with it up. ImGui counts a press when a key goes
        // down, so without the second frame two Downs in a row would look like one key held.
        frame(key);
        frame();
    }
};

TEST(LauncherFileBrowserFrame, DownDownEnterPicksTheSecondRowAndTheListIsReadOnlyWhenItChanges)
{
    PickerReset reset;
    GameFolder games;
    Ui ui;
    std::string answer = "none";
    open_on(games.root, PICK_OPEN_FILE, {"*.cue", "*.bin"}, [&](const char* p) { answer = p ? p : "(cancel)"; });
    // Only files, so the second row is a file.
    std::snprintf(g_picker.directory, sizeof g_picker.directory, "%s", games.root.c_str());
    // With the name field empty no row counts as chosen, so the first Down should land on the
    // first row.
    g_picker.file_name[0] = '\0';
    fs::remove_all(games.root + "/Alpha");
    fs::remove_all(games.root + "/zeta");
    fs::remove(games.root + "/linked");
    // The folders were removed after open_on had listed them; without this the frame would go on
    // showing the old rows.
    g_picker.rescan = true;
    ui.frame();
    // The key presses below depend on this order, so the test stops here if it differs.
    ASSERT_EQ(listed(), (Names{"GAME.CUE", "track.bin"}));
    // A file made now is not seen until the folder is listed again.
    test_write_file(games.root + "/LATE.CUE", "");
    ui.frame();
    // Still 2: drawing a frame does not read the folder again by itself.
    EXPECT_EQ(listed().size(), 2u);

    // Moving to a row copies its path into the name field, which is how the test sees the choice:
    // first GAME.CUE, then track.bin. Enter then acts on that field and finishes the pick.
    ui.press(Ui::k_down);
    EXPECT_EQ(std::string(g_picker.file_name), games.root + "/GAME.CUE");
    ui.press(Ui::k_down);
    EXPECT_EQ(std::string(g_picker.file_name), games.root + "/track.bin");
    ui.press(Ui::k_enter);
    EXPECT_EQ(answer, games.root + "/track.bin");
    EXPECT_FALSE(g_picker.open);
}

TEST(LauncherFileBrowserFrame, TheCancelButtonHandsBackNull)
{
    PickerReset reset;
    GameFolder games;
    Ui ui;
    std::string answer = "none";
    open_on(games.root, PICK_OPEN_FILE, {}, [&](const char* p) { answer = p ? p : "(cancel)"; });
    ui.frame();
    // Find the Cancel button by its ID in the host window and click it.
    ImGuiIO& io = ImGui::GetIO();
    // Draws the frame by hand instead of through ui.frame(), because the item's rectangle has to
    // be read before the window is ended.
    ImGui::NewFrame();
    ImGui::Begin("host");
    draw_builtin_rom_picker_contents(nullptr, ui.theme, false);
    // ImGui reports the rectangle of the item submitted last, so this relies on Cancel being the
    // last thing the picker draws. Another item placed after it would get the click instead.
    const ImVec2 cancel = ImGui::GetItemRectMin();
    const ImVec2 cancel_max = ImGui::GetItemRectMax();
    ImGui::End();
    ImGui::Render();
    // Aims at the middle of the button. ImGui fires a button when the mouse is released over it,
    // hence one frame with the button down and one with it up.
    io.MousePos = ImVec2((cancel.x + cancel_max.x) / 2, (cancel.y + cancel_max.y) / 2);
    io.MouseDown[0] = true;
    ui.frame();
    io.MouseDown[0] = false;
    ui.frame();
    EXPECT_EQ(answer, "(cancel)");
    EXPECT_FALSE(g_picker.open);
}

// `ui_pick` over the recording dialog.
TEST(LauncherPickers, TheDialogGetsEachWordAsItsOwnArgumentAndItsAnswerReachesTheCallback)
{
    PickerReset reset;
    GameFolder games;
    DialogRecorder zenity("zenity");
    // Quotes, spaces and $(x) would be changed if a shell or a word split came between. The path
    // has to come back exactly as the dialog printed it.
    const std::string tricky = "/home/u/My \"Games\" $(x) 'y'.cue";
    zenity.reply(tricky);
    std::string answer = "none";
    PickRequest r;
    r.title = "Disc; rm -rf ~ $(x)";
    r.patterns = {"*.cue", "*.bin"};
    r.description = "Discs";
    r.start_path = games.root + "/GAME.CUE";
    r.callback = [&](const char* p) { answer = p ? p : "(cancel)"; };
    // The callback has already run when this returns, since the answer is checked on the next
    // line: with a dialog program ui_pick waits for it to end.
    ui_pick(nullptr, std::move(r));
    EXPECT_EQ(answer, tricky);
    EXPECT_TRUE(r.title.empty() && r.patterns.empty() && !r.callback) << "the request was moved";
    ASSERT_EQ(zenity.runs().size(), 1u);
    // One string here is one argument of the child. The title keeps its semicolon and spaces in a
    // single argument, and the patterns share one argument with their description.
    EXPECT_EQ(zenity.runs()[0], (Args{"--file-selection", "--title=Disc; rm -rf ~ $(x)",
                                      "--filename=" + games.root + "/GAME.CUE", "--file-filter=Discs | *.cue *.bin"}));
    EXPECT_FALSE(g_picker.open);
    EXPECT_FALSE(g_native_picker_failed);
}

std::unique_ptr<LauncherModel> psx_model(TrenloLauncherCGameInfo& info)
{
    // The model goes on using the caller's `info`, as a later test shows by changing it after this
    // call. So `info` has to outlive the model, and callers declare it first.
    info.platform_name = "PLAYSTATION";
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), nullptr, &info, nullptr);
    return m;
}

TEST(LauncherPickers, ACancelChangesNothingAndADialogThatCannotRunOpensTheBrowserThere)
{
    PickerReset reset;
    GameFolder games;
    TrenloLauncherCGameInfo info{};
    auto model = psx_model(info);
    const std::string cue = games.root + "/GAME.CUE";
    ScopedEnv hint("TRENLO_DISC_HINT", cue.c_str());
    const std::string before = model->rom_path;

    DialogRecorder zenity("zenity");
    // No output and exit status 1 is how the dialog reports a cancel. That must not count as a
    // failure, or the user would cancel one dialog only to get the browser next.
    zenity.reply("", 1);
    const char* discs[] = {"*.cue"};
    request_rom_picker(model.get(), nullptr, discs, 1, "Discs", false);
    EXPECT_EQ(std::string(model->rom_path), before);
    EXPECT_FALSE(g_picker.open);
    EXPECT_FALSE(g_native_picker_failed);
    ASSERT_EQ(zenity.runs().size(), 1u);
    EXPECT_EQ(zenity.runs()[0][1], "--title=Select game file");
    EXPECT_EQ(zenity.runs()[0][2], "--filename=" + cue) << "the disc hint is where the dialog starts";

    struct Case {
        const char* what;
        bool unrunnable;
        int signal;
        int kind;
        std::string file;
    };
    const Case cases[] = {
        {"killed", false, SIGKILL, PICK_OPEN_FILE, cue},
        {"cannot start", true, 0, PICK_OPEN_FILE, cue},
        {"killed, a folder request", false, SIGTERM, PICK_FOLDER, ""},
    };
    for (const Case& c : cases) {
        // The failure flag stays set once a dialog has failed, so without a reset per row the
        // later rows could pass on the result of the first.
        PickerReset again;
        DialogRecorder broken("zenity");
        if (c.unrunnable)
            broken.install_unrunnable("zenity");
        // A believable path that must not be used: when the dialog dies, its output is dropped and
        // the answer stays "none".
        broken.reply("/never/used.cue");
        broken.die_by(c.signal);
        std::string answer = "none";
        PickRequest r;
        r.kind = c.kind;
        r.start_path = cue;
        r.callback = [&](const char* p) { answer = p ? p : "(cancel)"; };
        ui_pick(model.get(), std::move(r));
        EXPECT_TRUE(g_native_picker_failed) << c.what;
        EXPECT_EQ(answer, "none") << c.what << ": the browser answers later";
        EXPECT_TRUE(g_picker.open) << c.what;
        EXPECT_EQ(std::string(g_picker.directory), games.root) << c.what;
        EXPECT_EQ(std::string(g_picker.file_name), c.file) << c.what;
        // The request's callback went along to the browser, so finishing there still answers the
        // original caller.
        builtin_picker_finish(nullptr);
        EXPECT_EQ(answer, "(cancel)") << c.what;
    }

    // With no dialog program at all the browser opens at once; nothing failed.
    PickerReset none_reset;
    DialogRecorder none(nullptr);
    ui_pick_file(model.get(), "Pick", {"*.cue"}, "Discs", [](const char*) {});
    EXPECT_TRUE(g_picker.open);
    EXPECT_STREQ(g_picker.title, "Pick");
    EXPECT_EQ(g_picker.patterns_label, "Discs");
    // A missing dialog program is an ordinary case and leaves the flag alone, unlike one that was
    // found and then could not run.
    EXPECT_FALSE(g_native_picker_failed);
}

TEST(LauncherPickers, ReadyMadeRequestsForBiosFoldersAndGameFiles)
{
    PickerReset reset;
    GameFolder games;
    TrenloLauncherCGameInfo info{};
    auto model = psx_model(info);
    DialogRecorder zenity("zenity");

    // Set once for both requests below, which are therefore both cancelled; the test is about the
    // arguments they pass.
    zenity.reply("", 1);
    request_bios_picker(model.get(), nullptr, false);
    std::string answer = "none";
    ui_pick_folder(model.get(), "Choose", games.root.c_str(), [&](const char* p) { answer = p ? p : "(cancel)"; });
    EXPECT_EQ(answer, "(cancel)");
    const auto runs = zenity.runs();
    ASSERT_EQ(runs.size(), 2u);
    // There is no --filename here because the BIOS request has no start path. Patterns and label
    // are the built-in ones, as `info` does not give its own yet.
    EXPECT_EQ(runs[0], (Args{"--file-selection", "--title=Select BIOS file",
                             "--file-filter=BIOS image (.bin .rom) | *.bin *.rom"}));
    // The start folder gets a trailing slash that games.root does not have.
    EXPECT_EQ(runs[1], (Args{"--file-selection", "--title=Choose", "--directory", "--filename=" + games.root + "/"}));

    // The null in the middle counts towards the 3 but is skipped in the result, so it does not end
    // the list.
    const char* own[] = {"SCPH*.BIN", nullptr, "*.rom"};
    info.bios_patterns = own;
    info.bios_pattern_count = 3;
    std::string description;
    EXPECT_EQ(bios_patterns(model.get(), &description), (std::vector<std::string>{"SCPH*.BIN", "*.rom"}));
    // With the game's own patterns and no label, the description drops the ".bin .rom" part, which
    // would no longer describe them.
    EXPECT_EQ(description, "BIOS image");
    info.bios_pattern_label = "Console BIOS";
    bios_patterns(model.get(), &description);
    EXPECT_EQ(description, "Console BIOS");

    // The game file request starts at the chosen disc, else at a disc hint that names a file.
    struct Case {
        const char* hint;
        std::string start;
    };
    const std::string cue = games.root + "/GAME.CUE";
    // A hint that names a folder, or a file that is gone, leaves the start empty. The pointers
    // come from `cue` and `games.root`, which both outlive the loop.
    const Case cases[] = {{cue.c_str(), cue}, {games.root.c_str(), ""}, {"/nonexistent/x.cue", ""}, {nullptr, ""}};
    const char* discs[] = {"*.cue", nullptr, "*.bin"};
    for (const Case& c : cases) {
        ScopedEnv hint("TRENLO_DISC_HINT", c.hint);
        // The empty title is replaced by the standard one, and the null among the three patterns
        // is left out. The request comes back without a callback, so setting one is left to the
        // caller.
        PickRequest r = rom_pick_request(model.get(), "", discs, 3, "Discs", true);
        EXPECT_EQ(r.start_path, c.start) << (c.hint ? c.hint : "(unset)");
        EXPECT_EQ(r.title, "Select game file");
        EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.cue", "*.bin"}));
        EXPECT_TRUE(r.embed && !r.callback);
    }
}

}  // namespace KV_TEST_FILE

// The netplay pages' shared widgets in a real ImGui context: the chat panel against a scripted chat log,
// the player menu over the moderation list, and a country code's flag.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/moderation.h"
#include "launcher/ui/emoji.h"
#include "launcher/ui/netplay_chat.h"
#include "support/fake_netplay_table.h"
#include "support/imgui_page.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

// Each test draws the panel or one of its companions inside a 600 by 400 page, over a model whose
// callbacks point at the fake table, so what the widgets send can be read back from net.calls. The
// panel keeps its state with the caller: input, seen and focus are passed by reference and live
// here, which lets them carry over from one frame to the next within a test.
struct Chat : ::testing::Test {
    TempDir dir;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    FakeNetplayTable net;
    LauncherTheme theme = launcher_theme_by_name("psx");
    ImguiPage page{ImVec2(600, 400)};
    char input[256] = {};
    u32 seen = 0;
    bool focus = false;

    void SetUp() override
    {
        launcher_model_init(m.get(), nullptr, nullptr, nullptr);
        m->netplay_live = true;
        m->netplay_callbacks = &net.table;
        m->np_mode = 2;
        // The moderation calls take no model or handle, so their list is shared by every test in
        // the process. Loading from this test's own folder ties it to this test.
        trenlo_moderation_load(dir.path().c_str());
    }
    void TearDown() override { trenlo_moderation_load(dir.path().c_str()); }
    // Aggregate initialisation: the order user, send, count, line has to match the members of
    // ChatPanelIo.
    ChatPanelIo io() const { return {net.table.user, net.table.chat_send, net.table.chat_count, net.table.chat_line}; }
    // Takes the buffer separately so that a test can hand over one of another size; seen and focus
    // are still the fixture's.
    std::string draw(char* buffer, size_t size)
    {
        return page.frame([&] {
            draw_chat_panel(m.get(), theme, io(), "lobby_chat", "CHAT", "Say hello", "Message the lobby",
                            "Chat is not available in this room.", buffer, size, &seen, &focus);
        });
    }
    std::string draw() { return draw(input, sizeof input); }
    // Presses the Send button at the right end of the input line, under the log.
    void press_send()
    {
        // The log child has a position and size only once it has been drawn, and the click point
        // is worked out from them.
        draw();
        ImGuiWindow* log = imgui_page_child("##chat_log");
        // A fatal assertion in a helper leaves only the helper; the calling test goes on to its
        // own expectations.
        ASSERT_NE(log, nullptr);
        // The middle of the input line: the log's bottom edge, one item spacing, then half a frame
        // height. The click's x is 36 pixels in from the right edge, 564 on this page.
        const float y = log->Pos.y + log->Size.y + ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight() / 2;
        page.click(ImVec2(page.size.x - 36, y), [&] {
            draw_chat_panel(m.get(), theme, io(), "lobby_chat", "CHAT", "Say hello", "Message the lobby",
                            "Chat is not available in this room.", input, sizeof input, &seen, &focus);
        });
    }
};

TEST_F(Chat, ALineIsSentTrimmedAndBlanksSendNothing)
{
    // The refused row shows where trimming happens: " refused " is sent as "refused" but stays in
    // the input as " refused". The end is cut in the buffer itself, the leading blank is only
    // skipped when sending, and the text is kept for another try.
    struct Case {
        const char* typed;
        i32 answer;
        std::vector<std::string> calls;
        const char* left;
        const char* status;
    } const cases[] = {
        {"  hello  ", 0, {"chat_send hello"}, "", ""},
        {"two words\t", 0, {"chat_send two words"}, "", ""},
        {"   ", 0, {}, "   ", ""},
        {"", 0, {}, "", ""},
        {" refused ", 1, {"chat_send refused"}, " refused", "Chat is not available in this room."},
    };
    for (const Case& c : cases) {
        // The rows share one fixture, so the call log, the answer, the input and the status are
        // all set afresh. The log is compared whole, so a blank line must record no call at all.
        net.calls.clear();
        net.answer("chat_send", c.answer);
        std::snprintf(input, sizeof input, "%s", c.typed);
        m->np_status[0] = '\0';
        press_send();
        EXPECT_EQ(net.calls, c.calls) << "[" << c.typed << "]";
        EXPECT_STREQ(input, c.left) << "[" << c.typed << "]";
        EXPECT_STREQ(m->np_status, c.status) << "[" << c.typed << "]";
    }
}

TEST_F(Chat, IgnoredPlayersVanishButOwnAndSystemLinesStay)
{
    trenlo_moderation_set("acc-eve", "Eve", TRENLO_MODERATION_IGNORED);
    // Both this line and the notice carry the ignored account, so only their own and system flags
    // can keep them visible. A filter on the account alone would drop them.
    TrenloLauncherCNetplayChatLine own = fake_chat_line("Me", "acc-eve", "my own line", 2);
    own.own = 1;
    TrenloLauncherCNetplayChatLine notice = fake_chat_line("", "acc-eve", "Eve joined", 3);
    notice.system = 1;
    net.chat = {fake_chat_line("Eve", "acc-eve", "hidden words", 1), own, notice,
                fake_chat_line("Bob", "acc-bob", "visible words", 4)};
    const std::string text = draw();
    EXPECT_EQ(text.find("hidden words"), std::string::npos) << text;
    EXPECT_NE(text.find("my own line"), std::string::npos);
    EXPECT_NE(text.find("Eve joined"), std::string::npos);
    EXPECT_NE(text.find("visible words"), std::string::npos);
    EXPECT_EQ(seen, 4u);
}

TEST_F(Chat, ALineThatCannotBeFetchedIsSkipped)
{
    net.chat = {fake_chat_line("A", "a", "line zero", 10), fake_chat_line("B", "b", "line one", 11),
                fake_chat_line("C", "c", "line two", 12)};
    // This is an index into the log, not a sequence number: 1 is the line with sequence 11.
    net.unfetchable = {1};
    const std::string text = draw();
    EXPECT_NE(text.find("line zero"), std::string::npos);
    EXPECT_EQ(text.find("line one"), std::string::npos);
    EXPECT_NE(text.find("line two"), std::string::npos);
    EXPECT_EQ(seen, 12u) << "the scroll follows line 2's sequence";
    // An emptied log brings the placeholder back and resets seen to 0 instead of leaving it at 12.
    net.chat.clear();
    EXPECT_NE(draw().find("Say hello"), std::string::npos);
    EXPECT_EQ(seen, 0u);
}

TEST_F(Chat, ServerTextsAreDrawnCutAndWithoutControlCharacters)
{
    // The newline inside the name is dropped, not turned into a space, so "Bob" is expected.
    TrenloLauncherCNetplayChatLine line = fake_chat_line("Bo\nb", "b", "", 1);
    std::memset(line.text, 'x', sizeof line.text);  // no terminator from the server
    // The escape sits between the third x and the percent sign. Once it is removed the two sides
    // meet, which gives the "xxx%n" looked for below.
    line.text[3] = '\x1b';
    line.text[4] = '%';
    line.text[5] = 'n';
    net.chat = {line};
    const std::string text = draw();
    EXPECT_NE(text.find("Bob"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("xxx%n"), std::string::npos) << "drawn as text, not a format";
    EXPECT_EQ(text.find(std::string(sizeof line.text, 'x')), std::string::npos);
}

// The input line edits the buffer it is given at the size it is given: a 64-byte buffer takes 63
// characters and nothing after it is written.
TEST_F(Chat, TheInputLineKeepsToTheBufferSizeGiven)
{
    char memory[96];
    // Bytes 64 to 95 are a guard area: a '#' that has changed there means a write past the 64
    // bytes the panel was told of.
    std::memset(memory, '#', sizeof memory);
    memory[0] = '\0';
    // Typed characters go to the active field only, so the panel is asked to focus its input and
    // given two frames to do so before any text is queued.
    focus = true;
    draw(memory, 64);
    draw(memory, 64);
    ImGui::GetIO().AddInputCharactersUTF8(std::string(100, 'k').c_str());
    draw(memory, 64);
    draw(memory, 64);
    EXPECT_EQ(std::strlen(memory), 63u);
    for (size_t i = 64; i < sizeof memory; i++)
        ASSERT_EQ(memory[i], '#') << "byte " << i << " past the buffer";
}

TEST_F(Chat, ThePlayerMenuFollowsTheModerationLevel)
{
    // One account is taken through the levels in turn, so each set has to replace the one before.
    // When blocked, Ignore shows ticked but disabled: it cannot be taken off while the block
    // stands.
    struct Case {
        int level;
        NpPlayerMenuState state;
    } const cases[] = {
        {0, {false, true, false}},
        {TRENLO_MODERATION_IGNORED, {true, true, false}},
        {TRENLO_MODERATION_BLOCKED, {true, false, true}},  // ignoring is part of blocking
    };
    for (const Case& c : cases) {
        trenlo_moderation_set("acc-x", "X", c.level);
        const NpPlayerMenuState s = np_player_menu_state("acc-x");
        EXPECT_EQ(s.ignore_ticked, c.state.ignore_ticked) << c.level;
        EXPECT_EQ(s.ignore_enabled, c.state.ignore_enabled) << c.level;
        EXPECT_EQ(s.block_ticked, c.state.block_ticked) << c.level;
    }
}

TEST_F(Chat, ThePlayerMenuOpensOnARightClickOnlineOnly)
{
    trenlo_moderation_set("acc-x", "X", TRENLO_MODERATION_BLOCKED);
    // The menu belongs to the text drawn just before it, so the two calls have to stay together in
    // this order.
    auto name = [&] {
        ImGui::TextUnformatted("Xavier");
        np_player_menu(m.get(), theme, "acc-x", "Xavier", "m1");
    };
    for (const int mode : {1, 2}) {
        m->np_mode = mode;
        // Button 1 is the right mouse button in ImGui; the clicks without a last argument use the
        // left one.
        page.click(ImVec2(10, 6), name, 1);
        EXPECT_EQ(GImGui->OpenPopupStack.Size, mode == 2 ? 1 : 0) << "mode " << mode;
        ImGui::GetIO().MousePos = ImVec2(590, 390);
        page.click(ImVec2(590, 390), name);  // a click elsewhere closes it
    }

    // Clicking "Block Player" on a blocked player unblocks: the item's row is the popup's fourth line.
    m->np_mode = 2;
    page.click(ImVec2(10, 6), name, 1);
    ASSERT_EQ(GImGui->OpenPopupStack.Size, 1);
    ImGuiWindow* popup = GImGui->OpenPopupStack[0].Window;
    ASSERT_NE(popup, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    // One menu row, taken from the font and style so that the target follows them.
    const float line = ImGui::GetTextLineHeight() + style.ItemSpacing.y;
    // Header, separator (one spacing), "Ignore Player", then "Block Player".
    const float y = popup->Pos.y + style.WindowPadding.y + line + style.ItemSpacing.y + line + line / 2;
    page.click(ImVec2(popup->Pos.x + 30, y), name);
    // Unblocking goes straight to 0 and does not fall back to the ignored level.
    EXPECT_EQ(trenlo_moderation_level("acc-x"), 0);
}

TEST_F(Chat, ACountryCodeDrawsItsFlagOrItsLettersOrNothing)
{
    trenlo_emoji_set_font_path("/nonexistent/emoji.ttf");  // no colour font and no sheet: the letters
    struct Case {
        const char* code;
        const char* shown;  // null: nothing drawn and the cursor kept
    } const cases[] = {
        {"se", "[SE]"}, {"SE", "[SE]"},     {"s1", nullptr}, {"", nullptr},
        {"s", nullptr}, {nullptr, nullptr}, {"1e", nullptr},
    };
    for (const Case& c : cases) {
        // Cursor positions can only be read inside a frame, hence the captured variables. Equal
        // values mean that a rejected code reserves no space either.
        float before = 0, after = 0;
        const std::string text = page.frame([&] {
            before = ImGui::GetCursorPosX();
            np_draw_country_flag(theme, c.code);
            after = ImGui::GetCursorPosX();
        });
        if (c.shown) {
            EXPECT_NE(text.find(c.shown), std::string::npos) << c.code << ": " << text;
        } else {
            EXPECT_EQ(text, "") << (c.code ? c.code : "null");
            EXPECT_EQ(before, after);
        }
    }
    // The font path is shared by the process, so it is put back for later tests. The loop above
    // uses only non-fatal checks, so this line is reached even when one fails.
    trenlo_emoji_set_font_path(nullptr);
}

TEST_F(Chat, AModeCardAnswersItsClick)
{
    bool clicked = false;
    std::string text;
    // A click is spread over several frames and the card reports it in one of them, so the result
    // is accumulated. The card call stands left of the || because otherwise it would no longer be
    // drawn once clicked is true.
    auto card = [&] { clicked = np_mode_card(theme, "lan", "LAN / Direct IP", "Play nearby.", 400, false) || clicked; };
    text = page.frame(card);
    EXPECT_NE(text.find("LAN / Direct IP"), std::string::npos);
    EXPECT_FALSE(clicked);
    page.click(ImVec2(200, 75), card);
    EXPECT_TRUE(clicked);
}

}  // namespace KV_TEST_FILE

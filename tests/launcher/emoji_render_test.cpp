// Colour emoji drawn from the colour emoji font, and the sprites that carry them into launcher text: the
// renderer's size and colours, its limits, its absence; display form and back, the caps and limits of the
// sprite table, and the text field's edit callback that keeps a field in display form.
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/ui/emoji.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

const std::string k_grin = "\xF0\x9F\x98\x80";                // U+1F600
const std::string k_smile = "\xF0\x9F\x98\x83";               // U+1F603
const std::string k_jp = "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";  // regional indicators J, P
const std::string k_sprite0 = "\xEE\x80\x80", k_sprite1 = "\xEE\x80\x81";

struct Bitmap {
    TrenloEmojiBitmap b{};
    ~Bitmap() { std::free(b.pixels); }
};

bool zeroed(const TrenloEmojiBitmap& b) { return b.width == 0 && b.height == 0 && b.pixels == nullptr; }

// Whether some clearly visible pixel has a colour, not a grey: the font's colours came through.
bool has_colour(const TrenloEmojiBitmap& b)
{
    for (int i = 0; i < b.width * b.height; i++) {
        const u8* p = b.pixels + static_cast<size_t>(i) * 4;
        const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        if (p[3] > 128 && hi - lo > 80)
            return true;
    }
    return false;
}

// A flag sheet of 2 x 2 pixel cells with a red flag for "JP" only.
std::string jp_sheet(const TempDir& dir)
{
    std::vector<u8> pixels(52 * 52 * 4, 0);
    for (int y = 18; y < 20; y++)
        for (int x = 30; x < 32; x++) {
            u8* p = &pixels[(static_cast<size_t>(y) * 52 + x) * 4];
            p[0] = 255;
            p[3] = 255;
        }
    const std::string path = dir.file("flags.png");
    EXPECT_NE(stbi_write_png(path.c_str(), 52, 52, 4, pixels.data(), 52 * 4), 0);
    return path;
}

TEST(EmojiRender, TheColourFontDrawsAnEmojiInColourAtTheHeightAsked)
{
    ASSERT_STREQ(trenlo_emoji_backend_name(), "freetype") << "the colour emoji font is installed by setup";
    EXPECT_EQ(trenlo_emoji_backend_available(), 1);
    for (int px : {16, 20, 64}) {
        Bitmap bm;
        ASSERT_EQ(trenlo_emoji_render(k_grin.data(), 4, px, &bm.b), 1) << px;
        EXPECT_EQ(bm.b.height, px);
        EXPECT_GE(bm.b.width, px * 3 / 4);
        EXPECT_LE(bm.b.width, px * 3 / 2);
        EXPECT_TRUE(has_colour(bm.b)) << px;
    }
}

TEST(EmojiRender, BadRequestsAndTooWideARunFailWithTheRecordZeroed)
{
    std::string wide;
    for (int i = 0; i < 12; i++)
        wide += k_grin;
    struct Case {
        const char* what;
        const char* text;
        int len, px;
    } const cases[] = {
        {"a run wider than 1024 pixels", wide.c_str(), static_cast<int>(wide.size()), 100},
        {"a height over 1024", k_grin.c_str(), 4, 1025},
        {"no height", k_grin.c_str(), 4, 0},
        {"no bytes", k_grin.c_str(), 0, 20},
        {"no text", nullptr, 4, 20},
        {"plain letters the font has no picture for", "ab", 2, 20},
    };
    for (const Case& c : cases) {
        TrenloEmojiBitmap out{7, 7, reinterpret_cast<u8*>(&out)};
        EXPECT_EQ(trenlo_emoji_render(c.text, c.len, c.px, &out), 0) << c.what;
        EXPECT_TRUE(zeroed(out)) << c.what;
    }
    Bitmap bm;  // the same run at a size that fits renders
    ASSERT_EQ(trenlo_emoji_render(wide.c_str(), static_cast<int>(wide.size()), 40, &bm.b), 1);
    EXPECT_LE(bm.b.width, 1024);
}

TEST(EmojiRender, SequencesTheFontComposesDrawAsOnePicture)
{
    // The flags come from the font here: in a fresh process, where no test has loaded a flag sheet, which
    // a program keeps until its end.
    if (!test_in_fresh_process())
        return;
    // Each of these is one picture in the colour font, reached through its ligatures; side by side its
    // pieces would be two to five pictures wide.
    struct Case {
        const char* what;
        std::string text;
        int pictures;   // how many emoji wide the run draws
        bool coloured;  // the picture has colours (the family and the keycap are drawn in greys)
    } const cases[] = {
        {"a thumb with a skin tone", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1, true},
        {"man, woman and girl joined", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1,
         false},
        {"the regional indicators S and E", "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA", 1, true},
        {"a keycap one", "1\xEF\xB8\x8F\xE2\x83\xA3", 1, false},
        {"a red heart with its selector", "\xE2\x9D\xA4\xEF\xB8\x8F", 1, true},
        {"the tag flag of England",
         "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE\xF3\xA0\x81"
         "\xA7\xF3\xA0\x81\xBF",
         1, true},
        // Two faces the font has no joined picture for stay two pictures; the joiner draws nothing.
        {"two faces joined", k_grin + "\xE2\x80\x8D" + k_smile, 2, true},
    };
    const int px = 32;
    for (const Case& c : cases) {
        Bitmap bm;
        ASSERT_EQ(trenlo_emoji_render(c.text.data(), static_cast<int>(c.text.size()), px, &bm.b), 1) << c.what;
        EXPECT_EQ(bm.b.height, px) << c.what;
        EXPECT_GE(bm.b.width, c.pictures * px * 3 / 4) << c.what;
        EXPECT_LE(bm.b.width, c.pictures * px * 3 / 2) << c.what;
        if (c.coloured) {
            EXPECT_TRUE(has_colour(bm.b)) << c.what;
        }
    }
}

// A glyph substitution table of one "ccmp" ligature lookup: glyph 5 followed by 6 and 7 becomes 9, by 6
// alone 8; and one "kern" lookup that would turn 1 and 9 into 3 if it were applied. `extension` puts
// the ligatures behind an extension lookup.
std::vector<u8> ligature_table(bool extension)
{
    std::vector<u8> b;
    auto w16 = [&](unsigned v) {
        b.push_back(static_cast<u8>(v >> 8));
        b.push_back(static_cast<u8>(v));
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    // A ligature subtable: one covered glyph and its ligatures (the result, then every component).
    auto ligatures = [&](unsigned first, const std::vector<std::vector<unsigned>>& ligs) {
        const size_t start = b.size();
        w16(1);
        w16(0);  // coverage, patched
        w16(1);
        w16(0);  // the set, patched
        const size_t coverage = b.size();
        w16(1);
        w16(1);
        w16(first);
        const size_t set = b.size();
        w16(static_cast<unsigned>(ligs.size()));
        const size_t offsets = b.size();
        for (size_t i = 0; i < ligs.size(); i++)
            w16(0);
        for (size_t i = 0; i < ligs.size(); i++) {
            const size_t at = b.size() - set;
            b[offsets + i * 2] = static_cast<u8>(at >> 8);
            b[offsets + i * 2 + 1] = static_cast<u8>(at);
            w16(ligs[i][0]);
            w16(static_cast<unsigned>(ligs[i].size() - 1));
            for (size_t k = 2; k < ligs[i].size(); k++)
                w16(ligs[i][k]);
        }
        b[start + 2] = static_cast<u8>((coverage - start) >> 8);
        b[start + 3] = static_cast<u8>(coverage - start);
        b[start + 6] = static_cast<u8>((set - start) >> 8);
        b[start + 7] = static_cast<u8>(set - start);
    };
    auto patch16 = [&](size_t at, size_t v) {
        b[at] = static_cast<u8>(v >> 8);
        b[at + 1] = static_cast<u8>(v);
    };
    w16(1);
    w16(0);
    w16(0);   // no script list: it is not read
    w16(10);  // features
    w16(0);   // lookups, patched
    // Features: "kern" first, to show the order is the lookups' own.
    w16(2);
    tag("kern");
    w16(14);
    tag("ccmp");
    w16(20);
    w16(0);
    w16(1);
    w16(1);  // kern: lookup 1
    w16(0);
    w16(1);
    w16(0);  // ccmp: lookup 0
    const size_t list = b.size();
    patch16(8, list);
    w16(2);
    w16(0);
    w16(0);
    const size_t lookup0 = b.size();
    patch16(list + 2, lookup0 - list);
    w16(extension ? 7 : 4);
    w16(0);
    w16(1);
    w16(8);
    if (extension) {
        // The extension record, then the ligatures 8 bytes after it.
        w16(1);
        w16(4);
        w16(0);
        w16(8);
    }
    ligatures(5, {{9, 5, 6, 7}, {8, 5, 6}});
    const size_t lookup1 = b.size();
    patch16(list + 4, lookup1 - list);
    w16(4);
    w16(0);
    w16(1);
    w16(8);
    ligatures(1, {{3, 1, 9}});
    return b;
}

TEST(EmojiLigatures, TheComposingLookupsJoinTheirSequencesAndABrokenTableFormsNothing)
{
    const std::vector<u32> input = {1, 5, 6, 7, 5, 6, 2, 5};
    const std::vector<u32> joined = {1, 9, 8, 2, 5};
    for (const bool extension : {false, true}) {
        const std::vector<u8> table = ligature_table(extension);
        std::vector<u32> glyphs = input;
        EXPECT_EQ(emoji_apply_ligatures(table.data(), table.size(), &glyphs), 2u) << extension;
        EXPECT_EQ(glyphs, joined) << extension << ": the longest ligature listed first wins, kern stays off";
        // Every cut of the table reads nothing past its end and forms at most what the whole would.
        for (size_t cut = 0; cut < table.size(); cut++) {
            std::vector<u32> g = input;
            const std::vector<u8> part(table.begin(), table.begin() + static_cast<long>(cut));
            EXPECT_LE(emoji_apply_ligatures(part.data(), part.size(), &g), 2u) << cut;
        }
    }
    std::vector<u32> glyphs = input;
    std::vector<u8> other_version = ligature_table(false);
    other_version[1] = 2;  // version 2.0 is not a table this reads
    other_version[0] = 2;
    EXPECT_EQ(emoji_apply_ligatures(other_version.data(), other_version.size(), &glyphs), 0u);
    EXPECT_EQ(emoji_apply_ligatures(nullptr, 0, &glyphs), 0u);
    EXPECT_EQ(glyphs, input);
}

TEST(EmojiRender, WithoutTheFontOnlyFlagsOfTheSheetRender)
{
    TempDir dir;
    trenlo_emoji_set_font_path(dir.file("missing.ttf").c_str());
    EXPECT_STREQ(trenlo_emoji_backend_name(), "none");
    EXPECT_EQ(trenlo_emoji_backend_available(), 0);
    TrenloEmojiBitmap out{};
    EXPECT_EQ(trenlo_emoji_render(k_grin.data(), 4, 16, &out), 0);
    EXPECT_TRUE(zeroed(out));

    ASSERT_EQ(trenlo_emoji_flags_load(jp_sheet(dir).c_str()), 1);
    Bitmap flag;
    ASSERT_EQ(trenlo_emoji_render(k_jp.data(), 8, 16, &flag.b), 1);
    EXPECT_EQ(flag.b.height, 16);
    EXPECT_EQ(flag.b.pixels[0], 255);  // the sheet's red
    const std::string se = "\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA";
    EXPECT_EQ(trenlo_emoji_render(se.data(), 8, 16, &out), 0) << "no flag on the sheet and no font";

    trenlo_emoji_set_font_path(nullptr);  // the installed font again, tried anew
    EXPECT_STREQ(trenlo_emoji_backend_name(), "freetype");
}

// Sprites are made only once a size is set, as the font set-up does on its first build. Each test starts
// from an empty table and leaves one, as a program's first build finds it.
struct Sprites : ::testing::Test {
    void SetUp() override
    {
        clear();
        g_emoji_px = 20;
    }
    void TearDown() override { clear(); }
    static void clear()
    {
        emoji_sprites_clear();
        g_emoji_atlas_dirty = false;
        g_emoji_px = 0;
    }
    static std::string display(const std::string& text, size_t capacity = k_emoji_text_max)
    {
        std::vector<char> out(capacity + 1, '#');
        emoji_display(text.c_str(), out.data(), capacity);
        return out.data();
    }
    static std::string restore(const std::string& text)
    {
        char out[k_emoji_text_max];
        emoji_restore(text.c_str(), out);
        return out;
    }
};

TEST_F(Sprites, EachDistinctEmojiGetsItsOwnCharacterAndTurnsBack)
{
    struct Case {
        std::string plain, shown;
    } const cases[] = {
        {"Hi" + k_grin, "Hi" + k_sprite0},                     // the first emoji met
        {k_smile + "!", k_sprite1 + "!"},                      // the next one
        {"a" + k_grin + k_grin, "a" + k_sprite0 + k_sprite0},  // a repeat keeps its character
        {"no emoji", "no emoji"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display(c.plain), c.shown) << c.plain;
        EXPECT_EQ(restore(c.shown), c.plain) << c.plain;
    }
    ASSERT_EQ(g_emoji_sprites.size(), 2u);
    EXPECT_EQ(g_emoji_sprites[0].text, k_grin);
    EXPECT_TRUE(g_emoji_sprites[0].ready);
    EXPECT_EQ(g_emoji_sprites[0].height, 20);
    EXPECT_EQ(g_emoji_sprite_bytes,
              static_cast<long long>(g_emoji_sprites[0].pixels.size() + g_emoji_sprites[1].pixels.size()));
    EXPECT_TRUE(g_emoji_atlas_dirty);
    // A sprite's character typed by hand names that sprite's emoji, and a stray byte before a sprite's
    // character does not swallow it.
    EXPECT_EQ(restore("x" + k_sprite0), "x" + k_grin);
    EXPECT_EQ(restore("\xF0" + k_sprite0), "\xF0" + k_grin);
    // A character past the sprites made stays as it is.
    EXPECT_EQ(restore("\xEE\x80\x85"), "\xEE\x80\x85");
    std::vector<char> null_out(8, '#');
    emoji_display(nullptr, null_out.data(), null_out.size());
    EXPECT_STREQ(null_out.data(), "");
    char restored[k_emoji_text_max] = "#";
    emoji_restore(nullptr, restored);
    EXPECT_STREQ(restored, "");
}

TEST_F(Sprites, WhatDoesNotFitIsLeftOffWhole)
{
    ASSERT_EQ(display(k_grin), k_sprite0);
    struct Case {
        std::string plain;
        size_t capacity;
        std::string shown;
    } const cases[] = {
        {"Hi" + k_grin, 5, "Hi"},  // two letters and a three-byte character do not leave room for the end
        {"Hi" + k_grin, 6, "Hi" + k_sprite0},
        {"a\xC3\xA9", 3, "a"},  // e with an acute accent is not cut in two
        {"Hi", 1, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display(c.plain, c.capacity), c.shown) << c.capacity;
    // The plain form stops before an emoji that would not fit its 1023 bytes.
    const std::string long_line = std::string(1020, 'a') + k_sprite0;
    EXPECT_EQ(restore(long_line), std::string(1020, 'a'));
}

TEST_F(Sprites, LimitsKeepNewEmojiAsTheirBytesAndOldOnesStillConvert)
{
    ASSERT_EQ(display(k_grin), k_sprite0);

    g_emoji_px = 0;  // before the first font build nothing becomes a sprite
    EXPECT_EQ(display(k_smile), k_smile);
    EXPECT_EQ(g_emoji_sprites.size(), 1u);
    g_emoji_px = 20;

    const long long bytes = g_emoji_sprite_bytes;
    g_emoji_sprite_bytes = k_emoji_sprite_budget + 1;  // the budget is passed
    EXPECT_EQ(display(k_smile), k_smile);
    EXPECT_EQ(display(k_grin), k_sprite0);
    EXPECT_EQ(g_emoji_sprites.size(), 1u);
    g_emoji_sprite_bytes = bytes;

    // 1024 sprites: the 1025th distinct emoji stays plain bytes.
    g_emoji_sprites.resize(k_emoji_sprite_limit, EmojiSprite{"?", 0, 0, 0, {}, false, -1});
    EXPECT_EQ(display(k_smile), k_smile);
    EXPECT_EQ(display(k_grin), k_sprite0);
    EXPECT_EQ(g_emoji_sprites.size(), k_emoji_sprite_limit);
}

TEST_F(Sprites, AFailedRenderKeepsItsSpriteAndIsNotTriedAgain)
{
    TempDir dir;
    trenlo_emoji_set_font_path(dir.file("missing.ttf").c_str());
    EXPECT_EQ(display("x" + k_grin), "x" + k_grin);
    EXPECT_EQ(display(k_grin), k_grin);
    ASSERT_EQ(g_emoji_sprites.size(), 1u);
    EXPECT_FALSE(g_emoji_sprites[0].ready);
    EXPECT_FALSE(g_emoji_atlas_dirty);
    trenlo_emoji_set_font_path(nullptr);
}

// One edit event of a field of `size` bytes holding `text` with the cursor at `cursor`.
struct Field {
    std::vector<char> buf;
    ImGuiInputTextCallbackData data{};
    Field(const std::string& text, int size, int cursor) : buf(static_cast<size_t>(size), '\0')
    {
        std::memcpy(buf.data(), text.data(), text.size());
        data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
        data.Buf = buf.data();
        data.BufTextLen = static_cast<int>(text.size());
        data.BufSize = size;
        data.CursorPos = data.SelectionStart = data.SelectionEnd = cursor;
    }
    std::string text() const { return buf.data(); }
};

TEST_F(Sprites, TheFieldShowsAPastedEmojiWithTheCursorBehindIt)
{
    struct Case {
        const char* what;
        std::string text;
        int size, cursor;
        std::string after;
        int cursor_after;
    } const cases[] = {
        {"a paste in the middle", "Hi" + k_grin + "yo", 64, 6, "Hi" + k_sprite0 + "yo", 5},
        {"the cursor behind later text", k_grin + "ab", 64, 6, k_sprite0 + "ab", 5},
        {"no emoji", "plain", 64, 5, "plain", 5},
    };
    for (const Case& c : cases) {
        Field f(c.text, c.size, c.cursor);
        EXPECT_EQ(emoji_input_callback(&f.data), 0);
        EXPECT_EQ(f.text(), c.after) << c.what;
        EXPECT_EQ(f.data.CursorPos, c.cursor_after) << c.what;
        EXPECT_EQ(f.data.SelectionStart, c.cursor_after) << c.what;
    }
    // A sprite no longer drawn gives its bytes back, which a field one byte too small cannot hold.
    g_emoji_sprites[0].ready = false;
    Field small("Hi" + k_sprite0, 6, 5);
    emoji_input_callback(&small.data);
    EXPECT_EQ(small.text(), "Hi" + k_sprite0);
    Field roomy("Hi" + k_sprite0, 7, 5);
    emoji_input_callback(&roomy.data);
    EXPECT_EQ(roomy.text(), "Hi" + k_grin);
    EXPECT_EQ(roomy.data.CursorPos, 6);
    g_emoji_sprites[0].ready = true;

    Field other("Hi" + k_grin, 64, 6);  // with no text held, the per-frame event changes nothing
    other.data.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    emoji_input_callback(&other.data);
    EXPECT_EQ(other.text(), "Hi" + k_grin);
}

// A real text field in a headless ImGui context, given the focus on its first frame with the cursor at
// `start`; the window's part (emoji_take_text_input for each text event, the unclaimed rest handed on)
// is done here by hand, as the window loop does it between frames.
struct FocusedField {
    ImGuiContext* ctx = ImGui::CreateContext();
    std::vector<char> buf;
    int start = 0, cursor = -1, frames = 0;
    bool with_callback = true, placed = false;

    FocusedField(const std::string& text, int size, int start_at)
        : buf(static_cast<size_t>(size), '\0'), start(start_at)
    {
        std::memcpy(buf.data(), text.data(), text.size());
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(400, 200);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~FocusedField() { ImGui::DestroyContext(ctx); }
    static int callback(ImGuiInputTextCallbackData* data)
    {
        FocusedField& f = *static_cast<FocusedField*>(data->UserData);
        if (!f.placed && data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
            data->CursorPos = data->SelectionStart = data->SelectionEnd = f.start;
            f.placed = true;
        }
        const int result = emoji_input_callback(data);
        f.cursor = data->CursorPos;
        return result;
    }
    void frame()
    {
        ImGui::NewFrame();
        ImGui::Begin("field");
        if (frames++ == 0)
            ImGui::SetKeyboardFocusHere();
        if (with_callback)
            ImGui::InputText("##chat", buf.data(), buf.size(),
                             ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways, callback, this);
        else
            ImGui::InputText("##chat", buf.data(), buf.size());
        ImGui::End();
        ImGui::Render();
    }
    std::string text() const { return buf.data(); }
};

TEST_F(Sprites, TextEventsWithWideCharactersReachTheFocusedFieldInDisplayForm)
{
    const std::string hand = "\xF0\x9F\x91\x8D", tone = "\xF0\x9F\x8F\xBD";
    struct Case {
        const char* what;
        std::string text;
        int size, start;
        std::string typed, plain_after;
        int cursor_after;
    } const cases[] = {
        {"an emoji pasted in the middle", "Hiyo", 64, 2, k_grin, "Hi" + k_grin + "yo", 5},
        {"text around it", "ab", 64, 1, "x" + k_grin + "y", "ax" + k_grin + "yb", 6},
        // A field holds display form only: this ImGui cannot hold the hand's own bytes.
        {"a skin tone after a hand joins it into one picture", display(hand), 64, 3, tone, hand + tone, 3},
        {"one byte short of room: the field stays", "Hiyo", 7, 2, k_grin, "Hiyo", 2},
    };
    for (const Case& c : cases) {
        FocusedField f(c.text, c.size, c.start);
        for (int i = 0; i < 3; i++)
            f.frame();  // the field has the focus, its cursor is placed, and ImGui says it wants text
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << c.what;
        EXPECT_TRUE(emoji_take_text_input(c.typed.c_str())) << c.what;
        f.frame();
        EXPECT_EQ(f.text(), display(c.plain_after)) << c.what;
        EXPECT_EQ(restore(f.text()), c.plain_after) << c.what;
        EXPECT_EQ(f.cursor, c.cursor_after) << c.what;
        EXPECT_EQ(emoji_unclaimed_text_input(), "") << c.what << ": the text was used up";
    }
}

TEST_F(Sprites, TextTheWindowKeepsForImGuiOrHandsBack)
{
    {
        FocusedField f("ab", 64, 2);
        f.frame();
        EXPECT_FALSE(emoji_take_text_input(k_grin.c_str())) << "no field has the focus yet";
        f.frame();
        f.frame();
        EXPECT_FALSE(emoji_take_text_input("plain \xC3\xA9")) << "ImGui takes every character of this itself";
        EXPECT_FALSE(emoji_take_text_input(nullptr));
    }
    // A focused field without the emoji callback never takes it: the text comes back after its frame, to go
    // to ImGui as it is, and once only.
    FocusedField plain("ab", 64, 2);
    plain.with_callback = false;
    for (int i = 0; i < 3; i++)
        plain.frame();
    ASSERT_TRUE(emoji_take_text_input(k_grin.c_str()));
    EXPECT_EQ(emoji_unclaimed_text_input(), "") << "its frame has not run yet";
    plain.frame();
    EXPECT_EQ(plain.text(), "ab");
    EXPECT_EQ(emoji_unclaimed_text_input(), k_grin);
    EXPECT_EQ(emoji_unclaimed_text_input(), "");
}

}  // namespace KV_TEST_FILE

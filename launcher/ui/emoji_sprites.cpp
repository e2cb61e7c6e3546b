// Emoji in launcher text: every distinct emoji run met becomes a sprite, rendered once and given a character
// of its own that the font set-up turns into a coloured glyph. Text is put into display form before it is
// drawn, and fields that hold display form while the user edits are turned back before their text is used.
// A sprite keeps its index, and so its character, for the life of the program.
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "imgui.h"
#include "launcher/ui/emoji.h"

std::vector<EmojiSprite> g_emoji_sprites;
int g_emoji_px = 0;
long long g_emoji_sprite_bytes = 0;
bool g_emoji_atlas_dirty = false;
ImFont* g_emoji_font = nullptr;

namespace {

std::unordered_map<std::string, size_t> s_emoji_lookup;

// The sprite character of a run, making and rendering its sprite when it is new; 0 when it has none (no
// size yet, a failed render, a limit reached).
u32 sprite_codepoint(const char* run, size_t length)
{
    if (g_emoji_px <= 0)
        return 0;
    const std::string key(run, length);
    if (const auto found = s_emoji_lookup.find(key); found != s_emoji_lookup.end()) {
        const EmojiSprite& sprite = g_emoji_sprites[found->second];
        return sprite.ready ? sprite.codepoint : 0;
    }
    if (g_emoji_sprites.size() >= k_emoji_sprite_limit || g_emoji_sprite_bytes > k_emoji_sprite_budget)
        return 0;
    EmojiSprite sprite{key, k_emoji_sprite_base + static_cast<u32>(g_emoji_sprites.size()), 0, 0, {}, false, -1};
    if (emoji_sprite_render(&sprite, g_emoji_px))
        g_emoji_atlas_dirty = true;
    // A failed render keeps its sprite, so the run is not rendered again at this size.
    s_emoji_lookup.emplace(key, g_emoji_sprites.size());
    g_emoji_sprites.push_back(std::move(sprite));
    return g_emoji_sprites.back().ready ? g_emoji_sprites.back().codepoint : 0;
}

// How many of the `length` bytes at `p` fit in `room` without cutting a character in two.
size_t whole_characters(const char* p, size_t length, size_t room)
{
    if (length <= room)
        return length;
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

size_t encode_utf8(u32 cp, char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | cp >> 12);
        out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | cp >> 18);
    out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// The plain form of `src` into `dst` of k_emoji_text_max bytes; the length the whole plain form would
// have, so a caller sees when it was cut.
size_t restore(const char* src, char* dst)
{
    dst[0] = '\0';
    if (!src)
        return 0;
    const size_t len = std::strlen(src), limit = k_emoji_text_max - 1;
    size_t n = 0, whole = 0;
    bool cut = false;
    for (size_t at = 0; at < len;) {
        // Whole characters only: a stray byte before a sprite's character must not swallow it.
        size_t unit = 0;
        const u32 cp = utf8_decode(reinterpret_cast<const u8*>(src + at), len - at, &unit);
        const char* bytes = src + at;
        size_t size = unit;
        if (unit == 3 && cp >= k_emoji_sprite_base && cp < k_emoji_sprite_base + g_emoji_sprites.size()) {
            const std::string& text = g_emoji_sprites[cp - k_emoji_sprite_base].text;
            bytes = text.data();
            size = text.size();
        }
        whole += size;
        if (!cut && n + size <= limit) {
            std::memcpy(dst + n, bytes, size);
            n += size;
        } else {
            cut = true;
        }
        at += unit;
    }
    dst[n] = '\0';
    return whole;
}

}  // namespace

bool emoji_sprite_render(EmojiSprite* sprite, int px)
{
    TrenloEmojiBitmap bitmap{};
    if (!trenlo_emoji_render(sprite->text.data(), static_cast<int>(sprite->text.size()), px, &bitmap))
        return false;
    const size_t bytes = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height) * 4;
    sprite->width = bitmap.width;
    sprite->height = bitmap.height;
    sprite->pixels.assign(bitmap.pixels, bitmap.pixels + bytes);
    sprite->ready = true;
    trenlo_emoji_free(&bitmap);
    g_emoji_sprite_bytes += static_cast<long long>(bytes);
    return true;
}

void emoji_display(const char* src, char* dst, size_t capacity)
{
    if (!dst || capacity == 0)
        return;
    dst[0] = '\0';
    if (!src)
        return;
    const size_t len = std::strlen(src);
    size_t pos = 0, n = 0;
    while (pos < len && n + 1 < capacity) {
        size_t offset = len, length = 0;
        if (!trenlo_emoji_scan(src, len, pos, &offset, &length))
            offset = len;
        const size_t plain = whole_characters(src + pos, offset - pos, capacity - 1 - n);
        std::memcpy(dst + n, src + pos, plain);
        n += plain;
        if (plain < offset - pos || offset == len)
            break;
        pos = offset;
        if (const u32 cp = sprite_codepoint(src + offset, length)) {
            char code[4];
            const size_t size = encode_utf8(cp, code);
            if (n + size >= capacity)
                break;
            std::memcpy(dst + n, code, size);
            n += size;
        } else {
            const size_t kept = whole_characters(src + offset, length, capacity - 1 - n);
            std::memcpy(dst + n, src + offset, kept);
            n += kept;
            if (kept < length)
                break;
        }
        pos += length;
    }
    dst[n] = '\0';
}

void emoji_restore(const char* src, char* dst)
{
    if (dst)
        restore(src, dst);
}

namespace {

// Text of the window's text events that this ImGui cannot take (see emoji_take_text_input), and the frame
// it arrived after.
std::string s_pending_text;
int s_pending_frame = 0;

bool has_wide_character(const char* text)
{
    for (const char* p = text; *p; p++)
        if ((static_cast<unsigned char>(*p) & 0xF8) == 0xF0)
            return true;
    return false;
}

// Keeps the field in display form after an edit: the whole text normalised, the cursor behind the same text.
void normalise_field(ImGuiInputTextCallbackData* data)
{
    static char plain[k_emoji_text_max], shown[k_emoji_text_max], back[k_emoji_text_max];
    // A text whose plain form or display form would be cut is left alone: replacing the field by it would
    // lose what was cut.
    if (restore(data->Buf, plain) >= k_emoji_text_max)
        return;
    emoji_display(plain, shown, sizeof shown);
    if (std::strcmp(shown, data->Buf) == 0 || std::strlen(shown) >= static_cast<size_t>(data->BufSize))
        return;
    restore(shown, back);
    if (std::strcmp(back, plain) != 0)
        return;
    int cursor = data->CursorPos < 0 ? 0 : data->CursorPos;
    cursor = cursor > data->BufTextLen ? data->BufTextLen : cursor;
    cursor = cursor > static_cast<int>(k_emoji_text_max - 1) ? static_cast<int>(k_emoji_text_max - 1) : cursor;
    // The text before the cursor, normalised alike, says where the cursor lands.
    static char head[k_emoji_text_max], head_plain[k_emoji_text_max], head_shown[k_emoji_text_max];
    std::memcpy(head, data->Buf, static_cast<size_t>(cursor));
    head[cursor] = '\0';
    restore(head, head_plain);
    emoji_display(head_plain, head_shown, sizeof head_shown);
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    const int at = static_cast<int>(std::strlen(head_shown));
    data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
}

// Puts the held text in at the cursor, over the selection, in display form; text that would not fit
// leaves the field as it is. Either way the text is used up.
void insert_pending(ImGuiInputTextCallbackData* data)
{
    static char shown[k_emoji_text_max];
    emoji_display(s_pending_text.c_str(), shown, sizeof shown);
    s_pending_text.clear();
    const int from = data->SelectionStart < data->SelectionEnd ? data->SelectionStart : data->SelectionEnd;
    const int selected = data->SelectionStart < data->SelectionEnd ? data->SelectionEnd - data->SelectionStart
                                                                   : data->SelectionStart - data->SelectionEnd;
    const size_t length = std::strlen(shown);
    if (length == 0 || data->BufTextLen - selected + static_cast<long>(length) >= data->BufSize)
        return;
    if (selected > 0) {
        data->DeleteChars(from, selected);
        data->CursorPos = from;
    }
    data->InsertChars(data->CursorPos, shown);
    data->SelectionStart = data->SelectionEnd = data->CursorPos;
    normalise_field(data);
}

}  // namespace

bool emoji_take_text_input(const char* text)
{
    if (!text || !has_wide_character(text) || !ImGui::GetCurrentContext() || !ImGui::GetIO().WantTextInput)
        return false;
    s_pending_text += text;
    s_pending_frame = ImGui::GetFrameCount();
    return true;
}

std::string emoji_unclaimed_text_input()
{
    if (s_pending_text.empty() || !ImGui::GetCurrentContext() || ImGui::GetFrameCount() <= s_pending_frame)
        return {};
    return std::exchange(s_pending_text, {});
}

int emoji_input_callback(ImGuiInputTextCallbackData* data)
{
    if (!data || !data->Buf)
        return 0;
    // ImGui sends the edit event instead of the per-frame one in a frame the user also typed in.
    const bool always = data->EventFlag == ImGuiInputTextFlags_CallbackAlways;
    const bool edit = data->EventFlag == ImGuiInputTextFlags_CallbackEdit;
    if ((always || edit) && !s_pending_text.empty() && ImGui::GetFrameCount() <= s_pending_frame + 1)
        insert_pending(data);
    else if (edit)
        normalise_field(data);
    return 0;
}

void emoji_sprites_clear()
{
    g_emoji_sprites.clear();
    s_emoji_lookup.clear();
    g_emoji_sprite_bytes = 0;
}

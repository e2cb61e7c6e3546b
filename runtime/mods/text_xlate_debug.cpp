// The translator's diagnostic text for the debug server's "xlate" command: compact JSON, every text from a
// table or from guest memory escaped, so no translation can break the server's reply.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "mods/text_xlate.h"
#include "mods/text_xlate_tables.h"
#include "platform/json_escape.h"

namespace {

// Pieces of text into a caller's buffer: a piece that does not fit is cut, the buffer always ends with a
// NUL inside its size, and `total` is the length the whole text would have had.
struct PieceWriter {
    char* buf;
    size_t size;
    size_t len = 0;
    size_t total = 0;

    // `total` grows before the room check, so it keeps counting once the buffer is full. With size
    // 8 and len 5, a piece of 4 copies 2 bytes: len becomes 7, the NUL takes the last byte and
    // total goes up by the full 4.
    void put(std::string_view piece)
    {
        total += piece.size();
        if (len + 1 >= size)
            return;
        const size_t n = piece.size() < size - 1 - len ? piece.size() : size - 1 - len;
        std::memcpy(buf + len, piece.data(), n);
        len += n;
        buf[len] = '\0';
    }
    template <typename... A>
    void putf(const char* format, A... args)
    {
        char piece[128];
        const int n = std::snprintf(piece, sizeof piece, format, args...);
        put(std::string_view(piece, n > 0 ? static_cast<size_t>(n) : 0));
    }
    // The quotes come with the escaped value, so callers write only the key and the colon before
    // it.
    void text(std::string_view value) { put(json_quoted(value)); }
    // Whether the text so far leaves `reserve` of the buffer.
    bool room(size_t reserve) const { return size > reserve && total <= size - reserve; }
};

const char* flag(bool b) { return b ? "true" : "false"; }

// Needs g_xlate.mtx held, like the other writers here, since it walks tables that a reload can
// replace.
void write_stats(PieceWriter& w)
{
    const XlateState& x = g_xlate;
    size_t glyph_patched = 0, inplace_patched = 0;
    for (const GlyphLabel& l : x.glyph_labels)
        glyph_patched += l.applied;
    for (const MsgInplace& m : x.msg_inplace)
        inplace_patched += m.applied;
    // Adds up the per-patch numbers that write_vpatch prints one by one, unlike the two sums
    // above, which count entries already patched.
    unsigned long long vram_applied = 0;
    for (const VramPatch& p : x.vram_patches)
        vram_applied += p.applied;
    w.put("{\"lang\":");
    w.text(x.lang);
    w.putf(",\"apply\":%s,\"capture\":%s", flag(x.apply_armed), flag(x.capture_on));
    w.putf(",\"table_entries\":%zu,\"distinct_captured\":%zu", x.table.size(), x.inv.size());
    // Dispatches raise these counters without taking the mutex, so they can move while the text is
    // written. One call can add up to four hits, one for each argument register.
    w.putf(",\"calls\":%llu,\"hits\":%llu", static_cast<unsigned long long>(x.calls.load()),
           static_cast<unsigned long long>(x.hits.load()));
    w.putf(",\"glyph_labels\":%zu,\"glyph_patched\":%zu,\"glyph_pending\":%d", x.glyph_labels.size(), glyph_patched,
           x.glyph_pending);
    w.putf(",\"vram_patches\":%zu,\"vram_applied\":%llu", x.vram_patches.size(), vram_applied);
    w.putf(",\"msg_inplace\":%zu,\"msg_inplace_patched\":%zu,\"msg_inplace_pending\":%d", x.msg_inplace.size(),
           inplace_patched, x.msg_inplace_pending);
    // Refusals come from replace_string: a replacement over kMaxReplacement bytes, or a scratch
    // slot that does not lie wholly in main RAM.
    w.putf(",\"replace_refused\":%llu}", static_cast<unsigned long long>(x.refused.load()));
}

void write_glyphs(PieceWriter& w)
{
    w.put("[");
    bool first = true;
    for (const GlyphLabel& l : g_xlate.glyph_labels) {
        // Checked before an entry starts, so the list ends between entries. With size 4096 a new
        // one begins only while total is at most 3840; a buffer of 256 bytes or less gets just
        // "[]".
        if (!w.room(256))
            break;
        w.putf("%s{\"addr\":\"%08x\",\"width\":%u,\"patched\":%s,\"en\":", first ? "" : ",", l.addr, l.width,
               flag(l.applied));
        w.text(l.text);
        w.put("}");
        first = false;
    }
    w.put("]");
}

void write_vpatch(PieceWriter& w)
{
    // This command acts as well as reports: with translation on it applies patches first, so the
    // list below shows their state afterwards. With translation off nothing is applied and
    // applied_now is 0.
    const int now = g_xlate.apply_armed ? vram_patches_apply_locked(0, 0, 0, 0, true) : 0;
    w.putf("{\"applied_now\":%d,\"patches\":[", now);
    bool first = true;
    for (const VramPatch& p : g_xlate.vram_patches) {
        if (!w.room(160))
            break;
        w.putf("%s{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"applied\":%llu}", first ? "" : ",", p.x, p.y, p.w, p.h,
               static_cast<unsigned long long>(p.applied));
        first = false;
    }
    w.put("]}");
}

void write_captured(PieceWriter& w, bool untranslated_only)
{
    w.put("[");
    bool first = true;
    for (const auto& [hash, c] : g_xlate.inv) {
        if (untranslated_only && c.translated)
            continue;
        if (!w.room(512))
            break;
        w.putf("%s{\"hash\":\"%016llx\",\"addr\":\"%08x\",\"pc\":\"%08x\",\"ra\":\"%08x\"", first ? "" : ",",
               static_cast<unsigned long long>(hash), c.addr, c.pc, c.ra);
        // `len` is the length of the whole string, while the hex holds only the sample
        // capture_string kept, which may be shorter.
        w.putf(",\"len\":%u,\"count\":%llu,\"term\":\"%s\",\"xl\":%s,\"hex\":\"", static_cast<unsigned>(c.len),
               static_cast<unsigned long long>(c.count), c.term == XLATE_TERM_FFFF ? "ffff" : "nul",
               flag(c.translated));
        // Two digits go in only if the closing quote and brace still fit. With size 100, a byte
        // written at total 95 reaches 97, the closing pair makes it 99, and the NUL takes the last
        // place.
        for (u32 i = 0; i < c.sample_len && w.total + 4 < w.size; ++i)
            w.putf("%02x", c.sample[i]);
        w.put("\"}");
        first = false;
    }
    w.put("]");
}

}  // namespace

int text_xlate_debug_json(const char* sub, char* buf, int size)
{
    if (!buf || size < 1)
        return 0;
    // Held for the whole command, as the writers and the functions ending in _locked take no lock
    // themselves. Dispatches that need the tables wait meanwhile.
    std::lock_guard<std::mutex> lock(g_xlate.mtx);
    PieceWriter w{buf, static_cast<size_t>(size)};
    // With size 1, put never writes, so the terminator has to be set here.
    buf[0] = '\0';
    const std::string_view command = sub ? sub : "stats";
    if (command == "stats")
        write_stats(w);
    else if (command == "glyph")
        write_glyphs(w);
    else if (command == "reload") {
        // Loaded before the reply is formed, so `entries` counts the table as it stands after the
        // reload.
        load_tables_locked();
        w.putf("{\"reloaded\":true,\"entries\":%zu}", g_xlate.table.size());
    } else if (command == "vpatch")
        write_vpatch(w);
    else
        write_captured(w, command == "todo");
    // Capped at the largest int, so a huge total cannot turn into a negative length.
    return w.total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(w.total);
}

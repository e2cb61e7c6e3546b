/*
 * Recovers text by inverting the font atlas: it indexes the visible glyphs of the first font by
 * texture corner, then scans each draw list's vertices for quads that match one. Matching quads
 * are joined into runs by position, colour and drawing order, and the search and join helpers work
 * on those runs.
 */
#include "support/ui_drawn_text.h"

#include <cmath>
#include <map>
#include <utility>

namespace {

// Encodes in one to three bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, unsigned c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::vector<UiDrawnText> ui_drawn_texts()
{
    std::vector<UiDrawnText> runs;
    const ImDrawData* data = ImGui::GetDrawData();
    if (!data || ImGui::GetIO().Fonts->Fonts.empty())
        return runs;
    const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    // Looked up by exact float equality, which relies on the vertices carrying the glyph's
    // coordinates unchanged.
    std::map<std::pair<float, float>, const ImFontGlyph*> by_corner;
    for (const ImFontGlyph& g : font->Glyphs)
        if (g.Visible)
            by_corner[{g.U0, g.V0}] = &g;
    const float gap = font->FontSize / 3.0f;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        const std::string window = list->_OwnerName ? list->_OwnerName : "";
        // Starts null for each list, so a run never spans two windows.
        UiDrawnText* run = nullptr;
        int last = -8;  // the vertex of the previous glyph: a run holds glyphs drawn one after the other
        // A glyph is 4 vertices in a row: its top-left corner carries the glyph's first texture corner, the
        // third its opposite one.
        for (int i = 0; i + 4 <= list->VtxBuffer.Size; ++i) {
            const ImDrawVert& a = list->VtxBuffer[i];
            auto it = by_corner.find({a.uv.x, a.uv.y});
            if (it == by_corner.end() || list->VtxBuffer[i + 2].uv.x != it->second->U1 ||
                list->VtxBuffer[i + 2].uv.y != it->second->V1)
                continue;
            const ImFontGlyph& g = *it->second;
            // Taking off the glyph's own offsets gives the pen position and line top, so tall and
            // short letters on a line agree.
            const float left = a.pos.x - g.X0;
            const float top = a.pos.y - g.Y0;
            // A jump backwards or of more than three font sizes also starts a new run. At font
            // size 12, a gap above 4 adds a blank and one above 36 splits the text.
            if (!run || i != last + 4 || run->colour != a.col || std::fabs(run->min.y - top) > 0.5f ||
                left < run->max.x - 0.5f || left > run->max.x + 3.0f * font->FontSize) {
                runs.push_back({"", a.col, ImVec2(left, top), ImVec2(left, top + font->FontSize), window});
                // Taken anew after each push_back, which may move the elements.
                run = &runs.back();
            } else if (left > run->max.x + gap) {
                run->text += ' ';
            }
            append_utf8(run->text, g.Codepoint);
            run->max.x = left + g.AdvanceX;
            last = i;
            // With the loop's own step this passes the whole quad; a mismatch advances one vertex,
            // as other shapes may put quads at any index.
            i += 3;
        }
    }
    return runs;
}

const UiDrawnText* ui_drawn_find(const std::vector<UiDrawnText>& runs, const std::string& text)
{
    // The result points into `runs` and is valid only while that vector lives unchanged.
    for (const UiDrawnText& r : runs)
        if (r.text.find(text) != std::string::npos)
            return &r;
    return nullptr;
}

std::string ui_drawn_joined(const std::vector<UiDrawnText>& runs)
{
    std::string out;
    for (const UiDrawnText& r : runs)
        out += r.text + "\n";
    return out;
}

#include "launcher/ui/panel_text.h"

#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/theme_imgui.h"
#include "launcher/ui/frame.h"
#include "launcher/ui/utf8_text.h"

namespace {

constexpr const char* k_ellipsis = "\xE2\x80\xA6";  // U+2026
constexpr float k_tracking = 2.2f;
constexpr float k_bar_gap = 10.0f;

float text_width(const char* begin, const char* end) { return ImGui::CalcTextSize(begin, end, false, -1.0f).x; }

}  // namespace

void eyebrow_tracked(const char* text)
{
    const LauncherTheme theme = g_th ? *g_th : launcher_theme_by_name(nullptr);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const ImU32 colour = launcher_theme_u32(theme.highlight);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(ImVec2(origin.x, origin.y + 0.12f * h), ImVec2(origin.x + 3.0f, origin.y + 0.9f * h), colour,
                      1.5f);
    // Each character is placed on its own so that the tracking between them is exact; a multibyte character
    // counts as one.
    float pen = origin.x + k_bar_gap;
    const char* p = text ? text : "";
    const char* end = p + std::strlen(p);
    while (p < end) {
        const char* next = ui_utf8_next(p, end);
        dl->AddText(ImVec2(pen, origin.y), colour, p, next);
        pen += text_width(p, next) + k_tracking;
        p = next;
    }
    ImGui::Dummy(ImVec2(pen - origin.x, h));
    ImGui::Spacing();
}

char* elide_left(const char* text, float max_width, char* out, size_t out_size)
{
    if (!out || !out_size)
        return out;
    const char* t = text ? text : "";
    const char* end = t + std::strlen(t);
    if (text_width(t, end) <= max_width) {
        ui_copy_utf8(out, out_size, t);
        return out;
    }
    // Drop whole characters from the front until "…" and the rest fit. The candidate holds the whole tail:
    // a tail cut to a fixed buffer would measure short and lose the end that elision is meant to keep.
    std::string candidate;
    if (end - t >= 2) {
        for (const char* tail = ui_utf8_next(t, end); tail < end; tail = ui_utf8_next(tail, end)) {
            candidate.assign(k_ellipsis);
            candidate.append(tail, end);
            if (text_width(candidate.data(), candidate.data() + candidate.size()) <= max_width) {
                ui_copy_utf8(out, out_size, candidate.c_str());
                return out;
            }
        }
    }
    ui_copy_utf8(out, out_size, k_ellipsis);
    return out;
}

char* elide_right(const char* text, float max_width, char* out, size_t out_size)
{
    if (!out || !out_size)
        return out;
    const char* t = text ? text : "";
    const char* end = t + std::strlen(t);
    if (text_width(t, end) <= max_width) {
        ui_copy_utf8(out, out_size, t);
        return out;
    }
    // Drop whole characters from the end, one at a time, so that a cut never splits a character.
    std::vector<const char*> cuts;
    for (const char* p = t; p < end; p = ui_utf8_next(p, end))
        cuts.push_back(p);
    std::string candidate;
    for (size_t n = cuts.size(); n-- > 0;) {
        candidate.assign(t, cuts[n]);
        candidate.append(k_ellipsis);
        if (n > 0 && text_width(candidate.data(), candidate.data() + candidate.size()) <= max_width) {
            ui_copy_utf8(out, out_size, candidate.c_str());
            return out;
        }
    }
    ui_copy_utf8(out, out_size, k_ellipsis);
    return out;
}

const char* path_file_name(const char* path)
{
    const char* name = path ? path : "";
    for (const char* c = name; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

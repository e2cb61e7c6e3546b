// Stand-in for the binding tables and the assist shortcuts: the pad-code labels are real; the two sections
// draw nothing yet.
#include "launcher/ui/bind_tables.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int k_pad_label_cap = 96;

// Appends `text` at `len` within `cap`, keeping the terminator; returns the new length of the whole text.
int append_text(char* buf, int len, int cap, const char* text)
{
    const int add = static_cast<int>(std::strlen(text));
    if (len < cap - 1) {
        const int room = cap - 1 - len;
        const int n = add < room ? add : room;
        std::memcpy(buf + len, text, static_cast<size_t>(n));
        buf[len + n] = '\0';
    }
    return len + add;
}

}  // namespace

const char* settings_pad_button_label(int button)
{
    const char* name = button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
                           ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button))
                           : nullptr;
    if (!name || !name[0])
        return "button";
    if (std::strcmp(name, "back") == 0)
        return "select";
    if (std::strcmp(name, "leftstick") == 0)
        return "l3";
    if (std::strcmp(name, "rightstick") == 0)
        return "r3";
    if (std::strcmp(name, "leftshoulder") == 0)
        return "l1";
    if (std::strcmp(name, "rightshoulder") == 0)
        return "r1";
    return name;
}

int settings_pad_label(int code, char* out, size_t size)
{
    char buf[k_pad_label_cap];
    buf[0] = '\0';
    int len = 0;
    if (code >= 1 && code <= 99) {
        len = append_text(buf, 0, k_pad_label_cap, settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        const int axis = (code - 100) / 2;
        const char* name = axis < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis))
                               : nullptr;
        len = append_text(buf, 0, k_pad_label_cap, name && name[0] ? name : "axis");
        len = append_text(buf, len, k_pad_label_cap, code % 2 ? "+" : "-");
    } else if (code >= 1000) {
        const unsigned mask = static_cast<unsigned>(code - 1000);
        for (int bit = 0; bit < 32; ++bit) {
            if (!(mask & (1u << bit)))
                continue;
            if (len > 0)
                len = append_text(buf, len, k_pad_label_cap, " + ");
            len = append_text(buf, len, k_pad_label_cap, settings_pad_button_label(bit));
        }
    }
    if (len == 0)
        len = append_text(buf, 0, k_pad_label_cap, "(unbound)");
    if (out && size > 0)
        std::snprintf(out, size, "%s", buf);
    return len < k_pad_label_cap ? len : k_pad_label_cap - 1;
}

void draw_binding_tables(LauncherModel*, const LauncherTheme&, int) {}
void draw_assist_binds(LauncherModel*, const LauncherTheme&) {}

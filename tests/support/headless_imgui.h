// A Dear ImGui context without a window for the launcher's page tests: a CPU font atlas, frames drawn into one
// window of a given size with ImGui's text log on (every label and preview a frame rendered, one item a line,
// up to the end of the first popup or tooltip the frame draws: ImGui ends its log there), and clicks as ImGui sees them (hover, press, release on three frames).
#pragma once

#include <functional>
#include <string>

#include "imgui.h"

struct ImGuiContext;

struct HeadlessImgui {
    ImGuiContext* ctx = nullptr;
    ImVec2 window;

    explicit HeadlessImgui(ImVec2 window_size = ImVec2(1100, 800));
    ~HeadlessImgui();
    HeadlessImgui(const HeadlessImgui&) = delete;
    HeadlessImgui& operator=(const HeadlessImgui&) = delete;

    // One frame with `draw` inside the window "pg" at the origin; returns the text it rendered.
    std::string frame(const std::function<void()>& draw);
    // Hover, press and release at `at`, each on a frame of its own; returns the last frame's text.
    std::string click(ImVec2 at, const std::function<void()>& draw);
    // Seconds of ImGui time, as a frame's delta adds it up.
    void set_time(double seconds);

private:
    std::string m_log;
};

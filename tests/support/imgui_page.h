// A real Dear ImGui context without a window for the launcher's page tests: the font atlas is built on the
// CPU, frames run in one window "pg" of a given size, what a page said is read from ImGui's text log, and
// the mouse and keys go in through `io`.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

struct ImguiPage {
    ImGuiContext* ctx = nullptr;
    ImVec2 size;
    std::string log;  // the frame's text so far

    explicit ImguiPage(ImVec2 window = ImVec2(900, 2000)) : size(window)
    {
        ctx = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(window.x + 100, window.y + 100);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(999)));
        // The log is gathered through the clipboard: ImGui ends a log, and empties its buffer, when a popup or
        // a tooltip window ends, handing what it gathered to the clipboard first.
        io.ClipboardUserData = &log;
        io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) += text; };
        io.GetClipboardTextFn = [](void*) -> const char* { return ""; };
    }
    ~ImguiPage() { ImGui::DestroyContext(ctx); }
    ImguiPage(const ImguiPage&) = delete;
    ImguiPage& operator=(const ImguiPage&) = delete;

    // One frame with `draw` in a window "pg" of `size` (no padding, no scrollbar: its content width is the
    // window's); returns the text it rendered, one item a line, up to the end of the first popup or tooltip
    // it draws (ImGui ends its log there).
    template <typename Draw>
    std::string frame(Draw draw)
    {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("pg", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        log.clear();
        ImGui::LogToClipboard();
        draw();
        ImGui::LogFinish();
        // Ending a log adds a line break: the frame's own end is not a line of the page.
        std::string text = log;
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        ImGui::End();
        ImGui::Render();
        return text;
    }
    // Three frames: a dialog sizes itself to its contents on its first and is placed on its second.
    template <typename Draw>
    std::string settle(Draw draw)
    {
        frame(draw);
        frame(draw);
        return frame(draw);
    }
    // A left click at `at`: a frame with the mouse there, one with the button down, one with it up; returns
    // the text of the last.
    template <typename Draw>
    std::string click(ImVec2 at, Draw draw, int button = 0)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[button] = false;
        frame(draw);
        io.MouseDown[button] = true;
        frame(draw);
        io.MouseDown[button] = false;
        return frame(draw);
    }
    // Where the item `label` of the window `window` (a page "pg" or a dialog's title) is: the mouse moves
    // down the column at `x` until ImGui says the item is hovered. (-1, -1) when it never is.
    template <typename Draw>
    ImVec2 find(const char* window, const char* label, float x, Draw draw)
    {
        settle(draw);
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        if (!w)
            return ImVec2(-1, -1);
        const ImGuiID id = w->GetID(label);
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = false;
        for (float y = w->Pos.y + 1; y < w->Pos.y + w->Size.y; y += 3) {
            io.MousePos = ImVec2(x, y);
            frame(draw);
            if (GImGui->HoveredId == id && !GImGui->HoveredIdDisabled)
                return io.MousePos;
        }
        return ImVec2(-1, -1);
    }
    // The places down the column at `x` of the window where one item after another is hovered, one place
    // an item, in order.
    template <typename Draw>
    std::vector<ImVec2> hover_spots(const char* window, float x, Draw draw)
    {
        return spots_along(window, ImVec2(x, -1), draw);
    }
    // The same along the row at `y`, from left to right.
    template <typename Draw>
    std::vector<ImVec2> hover_spots_across(const char* window, float y, Draw draw)
    {
        return spots_along(window, ImVec2(-1, y), draw);
    }
    // Down the column of `line.x`, or across the row of `line.y` when x is negative.
    template <typename Draw>
    std::vector<ImVec2> spots_along(const char* window, ImVec2 line, Draw draw)
    {
        settle(draw);
        std::vector<ImVec2> spots;
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        if (!w)
            return spots;
        ImGuiIO& io = ImGui::GetIO();
        io.MouseDown[0] = false;
        ImGuiID last = 0;
        const bool down = line.x >= 0;
        const float from = down ? w->Pos.y : w->Pos.x, to = from + (down ? w->Size.y : w->Size.x);
        for (float at = from + 1; at < to; at += 3) {
            io.MousePos = down ? ImVec2(line.x, at) : ImVec2(at, line.y);
            frame(draw);
            // A disabled item is hovered too, but does not answer: it is no place to click.
            const ImGuiID id = GImGui->HoveredIdDisabled ? 0 : GImGui->HoveredId;
            if (id && id != last)
                spots.push_back(io.MousePos);
            last = id;
        }
        return spots;
    }
};

// The window whose name ends with "/<name>_<id>" (Dear ImGui names children after their parent).
inline ImGuiWindow* imgui_page_child(const char* name)
{
    const std::string want = std::string("/") + name + "_";
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find(want) != std::string::npos)
            return w;
    return nullptr;
}

// The open tooltip's text, known by its width (a tooltip is a window of its own, which the text log of the
// page leaves out): true when it is one line of `text`.
inline bool imgui_page_tooltip_says(const char* text)
{
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    if (!tip || !tip->Active)
        return false;
    const float want = ImGui::CalcTextSize(text).x + 2 * ImGui::GetStyle().WindowPadding.x;
    return std::abs(tip->Size.x - want) < 1.0f;
}

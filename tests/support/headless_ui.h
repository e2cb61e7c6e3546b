// A real Dear ImGui context without a window for the launcher's page and panel tests: one frame draws a page
// into a window of a fixed size, and what the page said is read from ImGui's text log (every label, preview
// and tooltip it rendered, in order); where it put its regions, from the child windows.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/frame.h"

namespace headless_ui {

struct Ui {
    ImGuiContext* ctx = nullptr;
    LauncherTheme theme = launcher_theme_by_name("psx");
    ImVec2 size;

    explicit Ui(ImVec2 window = ImVec2(900, 2000)) : size(window)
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
        g_th = &theme;
    }
    ~Ui()
    {
        ImGui::DestroyContext(ctx);
        g_th = nullptr;
    }
    // One frame with `draw` in a window "pg" of `size` (no padding, no scrollbar: its content width is the
    // window's); returns the text it rendered, one item a line.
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
        ImGui::LogToBuffer();
        draw();
        std::string text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return text;
    }
    // Two frames: regions whose height follows their contents settle on the second.
    template <typename Draw>
    std::string settled(Draw draw)
    {
        frame(draw);
        return frame(draw);
    }
    template <typename Draw>
    void click(ImVec2 at, Draw draw)
    {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseDown[0] = false;
        frame(draw);
        io.MouseDown[0] = true;
        frame(draw);
        io.MouseDown[0] = false;
        frame(draw);
    }
};

// The child window whose name ends with "/<name>_<id>" (Dear ImGui names children after their parent).
inline ImGuiWindow* child(const char* name)
{
    const std::string want = std::string("/") + name + "_";
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::string(w->Name).find(want) != std::string::npos)
            return w;
    return nullptr;
}

// Tooltips are windows of their own, which the text log leaves out: the open tooltip is known by its width,
// which is its one line's.
inline bool tooltip_says(const char* text)
{
    ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    if (!tip || !tip->Active)
        return false;
    const float want = ImGui::CalcTextSize(text).x + 2 * ImGui::GetStyle().WindowPadding.x;
    return std::abs(tip->Size.x - want) < 1.0f;
}

inline bool contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// Where `what` first appears, or npos.
inline size_t at(const std::string& text, const char* what) { return text.find(what); }

struct Game {
    TrenloLauncherCGameInfo info{};
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    explicit Game(const char* platform = "PLAYSTATION", void (*setup)(TrenloLauncherCGameInfo&) = nullptr)
    {
        info.platform_name = platform;
        if (setup)
            setup(info);
        launcher_model_init(m.get(), nullptr, &info, nullptr);
    }
};

}  // namespace headless_ui

// The launcher's page and panel tests over a headless Dear ImGui page (support/imgui_page.h): the launcher's
// theme set for its frames, a model over a game description, and look-ups in what a page said (ImGui's text
// log: every label, preview and tooltip it rendered, in order) and where it put its regions.
#pragma once

#include <memory>
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/frame.h"
#include "support/imgui_page.h"

namespace headless_ui {

struct Ui : ImguiPage {
    LauncherTheme theme = launcher_theme_by_name("psx");

    explicit Ui(ImVec2 window = ImVec2(900, 2000)) : ImguiPage(window) { g_th = &theme; }
    ~Ui() { g_th = nullptr; }
    // Two frames: regions whose height follows their contents settle on the second.
    template <typename Draw>
    std::string settled(Draw draw)
    {
        frame(draw);
        return frame(draw);
    }
};

inline ImGuiWindow* child(const char* name) { return imgui_page_child(name); }
inline bool tooltip_says(const char* text) { return imgui_page_tooltip_says(text); }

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

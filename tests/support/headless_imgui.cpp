#include "support/headless_imgui.h"

#include <cstdint>

#include "imgui_internal.h"

HeadlessImgui::HeadlessImgui(ImVec2 window_size) : window(window_size)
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
    // The log is gathered through the clipboard: ImGui ends a log (and empties its buffer) when a popup or a
    // tooltip window ends, and hands what it gathered to the clipboard first.
    io.ClipboardUserData = &m_log;
    io.SetClipboardTextFn = [](void* user, const char* text) { *static_cast<std::string*>(user) += text; };
    io.GetClipboardTextFn = [](void*) -> const char* { return ""; };
}

HeadlessImgui::~HeadlessImgui() { ImGui::DestroyContext(ctx); }

std::string HeadlessImgui::frame(const std::function<void()>& draw)
{
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(window);
    ImGui::Begin("pg", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    m_log.clear();
    ImGui::LogToClipboard();
    draw();
    ImGui::LogFinish();
    std::string text = m_log;
    ImGui::End();
    ImGui::Render();
    return text;
}

std::string HeadlessImgui::click(ImVec2 at, const std::function<void()>& draw)
{
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseDown[0] = false;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    return frame(draw);
}

void HeadlessImgui::set_time(double seconds) { GImGui->Time = seconds; }

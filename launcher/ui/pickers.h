// The launcher's pickers as the pages call them: one request record for an open, save or folder choice,
// delivered through a callback that receives the chosen path, or null when the user cancels.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

using PickCallback = std::function<void(const char* path)>;

struct PickRequest {
    int kind = 0;  // 0 open a file, 1 save a file, 2 choose a folder
    std::string title;
    std::vector<std::string> patterns;
    std::string description;
    std::string start_path;
    bool embed = false;
    PickCallback callback;
};

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* description,
                  PickCallback callback);
void ui_pick_folder(LauncherModel* model, const char* title, PickCallback callback);
void request_bios_picker(LauncherModel* model, const char* title, bool embed);

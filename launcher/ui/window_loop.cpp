#include "launcher/ui/window_loop.h"

#include "launcher/ui/frame.h"

const LauncherTheme* g_th = nullptr;
LauncherPadInfo g_pads[LAUNCHER_PAD_SLOTS]{};
int g_pad_count = 0;

const char* launcher_backend_name() { return "Dear ImGui"; }

// The audio settings page: the output sample rate (unless the console fixes it), the volume, the output
// device, the enhanced sound processor, MSU-1 music and the launcher language. Like the video page it keeps
// no state and writes every change into the model at once.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
// Whether the game offers anything on the audio page beyond the volume and the rate.
bool launcher_audio_page_offers_any(const LauncherModel* model);

// Stand-in until the session end lands: the teardown before an exit flushes the memory cards, closes
// the player's gamepad and the audio device; there is no netplay session to leave.
#include "devices/memcard_files.h"
#include "frontend/audio_output.h"
#include "frontend/pump_standins.h"

void shutdown_runtime()
{
    memcard_flush_all();
    close_player(g_players[0]);
    audio_output_close();
}

void netplay_soft_exit(const char*) {}
void psx_netplay_finish_frame() {}

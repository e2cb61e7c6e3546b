// Two traces that follow the Start button from the host's device to the pad word the game reads, so that
// a held Start can be compared between offline play and a netplay session. Both write to standard error
// and are on only when their variable is exactly "1": PSX_START_BISECT (a line per Start sample at each
// point of the pad path) and PSX_START_CONSUMER (the Start bit of each simulated frame where the pad
// reaches the serial port, a line per change). Four more switches turn single steps of the netplay input
// path off for a tester. Each switch is read once, on its first query; any thread may ask.
#pragma once

extern "C" {

int psx_start_bisect_enabled();
int psx_start_bisect_no_gc_update_in_admit();
int psx_start_bisect_no_tiphold_capture();
int psx_start_bisect_no_catchup();
int psx_start_bisect_no_replay_produce();
int psx_start_bisect_spin_log();
int psx_start_consumer_enabled();

// One bisect line. sdl, cap, deb and sio are Start states (non-zero pressed), or negative when the caller
// has no such sample; a null path prints "?".
void psx_start_bisect_log(const char* path, int sim, int sdl, int cap, int deb, int sio, int latch, int tip_hold,
                          int resim);
// The next offline frame number (1, 2, ...) while the consumer trace is on, else 0.
unsigned psx_start_consumer_offline_frame();
// Notes the Start bit of an active-low pad word (slots 0 and 1) for a frame; a line when it changes.
void psx_start_consumer_note(unsigned slot, int sim, unsigned buttons);

}  // extern "C"

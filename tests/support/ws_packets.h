// GPU packets for the widescreen tests: a console showing a 320 x 240 picture with the drawing area over
// it, ordering tables laid out in guest RAM, and the GP0 stream as it stands while one packet executes.
#pragma once

#include <vector>

#include "psx_types.h"
#include "support/gpu_ports.h"

using WsCommand = std::vector<u32>;

// Boots the console, resets the widescreen machinery (frames from `frame`), shows the picture and
// sets the drawing area to it.
void ws_test_console(GpuPorts& gpu, const u64* frame);

// Lays out one node per entry from `base` on, each pointing at the next and the last at the end
// marker (an empty entry is an empty node); returns the nodes' addresses.
std::vector<u32> ws_place_nodes(u32 base, const std::vector<WsCommand>& nodes);

// The GP0 stream while the command of the node at `node` executes.
void ws_executing(u32 node, const WsCommand& command);

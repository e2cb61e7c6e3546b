// The end of a run whose guest stopped for good in the BIOS (its fatal stop for a disc it cannot boot or
// a program that returned, its report of a crash, any loop it never leaves: execution/guest_halt.h).
// Nothing can bring such a guest back, so the run ends with exit code 1 instead of showing a still
// picture for ever: after the line that says so and, in a window that may show one, a message box that
// names the disc and the guest's last line, once the player has closed it.
#pragma once

#include <string>

#include "psx_cpu.h"

// What the session's end says: the disc in the drive ("" for none) and whether a message box may be shown
// (not in a headless run nor with a hidden window). Start-up sets it when it mounts the disc; until then
// the run ends at once.
void guest_stop_set_notice(const std::string& disc, bool box_allowed);

// Ends the run as above when the guest sits in a stop loop; returns at once while it runs. A SIGINT or
// SIGTERM while the box is open ends the run as the frame loop does, the loss of its display with the
// display's line and exit code 1.
void guest_stop_end_if_stopped(const CPUState* cpu);

// The box's title and text for the stop loop at `stop`, the disc and the guest's last line.
std::string guest_stop_box_title();
std::string guest_stop_box_text(u32 stop, const std::string& disc, const std::string& last_line);

// The guest's last line of console output (its last non-empty one, finished or not); "" when it wrote none.
std::string guest_stop_last_line();

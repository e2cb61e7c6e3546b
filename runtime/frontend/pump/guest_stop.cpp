/*
 * Ends the run once the guest sits in a stop loop of the BIOS. The frame pump asks each frame;
 * when the answer is yes, a line goes to stderr, a message box may follow, and the process ends
 * with code 1. The box combines the disc name stored at start-up with the last line found in the
 * guest's console output.
 */
#include "frontend/pump/guest_stop.h"

#include <cstdio>

#include "core/guest_tty.h"
#include "execution/crash_report.h"
#include "execution/guest_halt.h"
#include "frontend/present/video_state.h"
#include "frontend/pump/pause_loops.h"
#include "platform/crash_signals.h"
#include "platform/message_box.h"

namespace {

std::string s_disc;
bool s_box_allowed = false;

// The console's output keeps its last 64 KiB; a line is at most a few hundred bytes of it.
constexpr u32 kTailBytes = 4096;

}  // namespace

void guest_stop_set_notice(const std::string& disc, bool box_allowed)
{
    s_disc = disc;
    s_box_allowed = box_allowed;
}

std::string guest_stop_last_line()
{
    // Only the newest 4096 bytes are searched, so a longer last line comes back without its
    // beginning.
    char tail[kTailBytes];
    const u32 n = psx_guest_tty_snapshot(tail, sizeof tail, nullptr);
    std::string text(tail, n);
    // Walks back line by line, `end` being one past the line looked at. For "A\nB \r\n" the first
    // pass finds nothing after the final newline, and the second takes "B \r" and trims it to "B".
    size_t end = text.size();
    while (end > 0) {
        const size_t start = text.rfind('\n', end - 1);
        const size_t from = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(from, end - from);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            return line;
        if (start == std::string::npos)
            break;
        // Stepping onto the newline leaves it out of the next line and shrinks the range on each
        // pass, so the loop ends even when the output is nothing but newlines.
        end = start;
    }
    return "";
}

std::string guest_stop_box_title() { return "The Game Stopped"; }

std::string guest_stop_box_text(u32 stop, const std::string& disc, const std::string& last_line)
{
    std::string text;
    if (stop == kPsxBiosFatalStop) {
        text = "The console's BIOS stopped for good in its fatal stop: the disc cannot be booted, or its program "
               "ended.";
    } else {
        char head[160];
        std::snprintf(head, sizeof head,
                      "The console stopped for good in the BIOS at 0x%08X: its program crashed or halted.", stop);
        text = head;
    }
    text += "\n\nDisc:\n" + (disc.empty() ? std::string("none (the drive is empty)") : disc);
    text += "\n\nThe console's last line:\n" + (last_line.empty() ? std::string("(none)") : last_line);
    text += "\n\nThe run ends when this message is closed.";
    return text;
}

void guest_stop_end_if_stopped(const CPUState* cpu)
{
    // 0 means the guest is not in a stop loop, the normal case on each frame.
    const u32 stop = psx_guest_bios_stop(cpu);
    if (!stop)
        return;
    const char* ends = video_state().headless ? "the headless run ends" : "the run ends";
    if (stop == kPsxBiosFatalStop)
        std::fprintf(stderr, "kivrel: the guest stopped in the BIOS's fatal stop; %s\n", ends);
    else
        std::fprintf(stderr, "kivrel: the guest stopped for good in the BIOS at 0x%08X; %s\n", stop, ends);
    if (s_box_allowed) {
        std::string display;
        switch (platform_message_box_show(MessageBoxKind::warning, guest_stop_box_title(),
                                          guest_stop_box_text(stop, s_disc, guest_stop_last_line()), &display)) {
        // A box that could not be shown is no obstacle: the reason is already on stderr, and the
        // run ends below.
        case MessageBoxEnd::closed:
        case MessageBoxEnd::not_shown:
            break;
        case MessageBoxEnd::signalled:
            // Should this return, the run still ends below with the guest's stop as its cause.
            end_program_if_signalled();
            break;
        case MessageBoxEnd::display_lost:
            // The window's display is gone too: closing it would only meet the dead connection.
            std::fprintf(stderr, kMessageBoxDisplayLostFormat, display.c_str());
            // Must be set before the next call, which ends the process.
            psx_crash_trace_set_exit_origin("display_lost");
            platform_end_now(1);
        }
    }
    end_program_with_code("guest_fatal_stop", 1);
}

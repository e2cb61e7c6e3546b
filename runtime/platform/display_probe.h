// Whether an X server answers where a DISPLAY value points: a connection made and closed at once, before
// anything opens a window there. SDL falls back to a driver that shows nothing when the X server is gone,
// and a run would go on unseen; start-up asks here first, and a message box that ended unanswered asks
// whether its display went away.
#pragma once

#include <string>

// True when something accepts a connection at the server that `display` names ("[host]:number[.screen]",
// with an optional "unix/" or "tcp/" before it): for a local display the server's socket (the abstract
// name first, then the file in /tmp/.X11-unix), for a host its TCP port 6000 + number, reached within
// about a second. False with the reason in `why` (the last connection's error, or a name that is no
// display's) otherwise. Nothing is sent: a server that refuses this program's authorisation still
// answers here.
bool platform_display_answers(const std::string& display, std::string* why);

// A DISPLAY value read apart: where its server listens.
struct PlatformDisplayName {
    std::string host;  // empty: this machine's socket
    bool tcp = false;
    int number = -1;
};

// "[protocol/][host]:number[.screen]" into `out`; false for anything else (a DECnet "host::0" among them).
bool platform_display_parse(const std::string& text, PlatformDisplayName* out);

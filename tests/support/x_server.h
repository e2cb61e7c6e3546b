// An X server of a test's own (Xvfb on a display it picks itself), for runs of the program that open
// windows and message boxes on it and for a display that goes away under them. Its fonts are the test's
// choice, never the machine's: only the server's built-in ones, in which SDL's own message box finds none
// it can draw with, or those and a small font of the test's own, with which it can. Its screen is kept in
// a file, so a test sees whether anything was drawn. The server picks its display's number itself among
// the free ones and says it once it listens, so servers that tests start at the same moment never meet on
// one number (as servers picked by looking for a free lock file can), and it never resets when its last
// client leaves, so a client that connects just then is never refused.
#pragma once

#include <string>

#include "platform/process.h"
#include "support/temp_dir.h"

class TestXServer {
public:
    // Starts the server with a screen of `screen` ("WIDTHxHEIGHTxDEPTH"); display() is -1 when it did not
    // start (Xvfb missing or failing).
    explicit TestXServer(bool box_fonts, const std::string& screen = "640x480x24");
    ~TestXServer();
    TestXServer(const TestXServer&) = delete;
    TestXServer& operator=(const TestXServer&) = delete;

    int display() const { return m_display; }
    // The DISPLAY value (":N").
    std::string name() const { return ":" + std::to_string(m_display); }
    // The server's socket file, there while it runs.
    std::string socket_path() const { return "/tmp/.X11-unix/X" + std::to_string(m_display); }
    // Whether anything but the black of an empty screen is on it.
    bool anything_drawn() const;
    // Ends the server as a session's end does (SIGTERM: it takes its socket with it) and waits for it.
    void stop();

private:
    TempDir m_dir;
    PlatformChild m_child;
    int m_display = -1;
};

// The process id of the program a platform_spawn_child child runs: the first child of its group's keeper,
// once the keeper has started it; -1 when the keeper ended first.
long test_spawned_program(const PlatformChild& child);

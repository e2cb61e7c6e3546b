#include "support/x_server.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

// A font SDL's box asks for ("-*-*-medium-r-normal--*-120-*-*-*-*-*-*"): the printable ASCII characters,
// each a hollow box six pixels wide, in the text form the server reads.
std::string box_font_bdf()
{
    std::string bdf = "STARTFONT 2.1\nFONT -kelvarion-box-medium-r-normal--12-120-75-75-c-60-iso8859-1\n"
                      "SIZE 12 75 75\nFONTBOUNDINGBOX 6 12 0 -2\nSTARTPROPERTIES 2\nFONT_ASCENT 10\n"
                      "FONT_DESCENT 2\nENDPROPERTIES\nCHARS 95\n";
    for (int c = 32; c < 127; c++) {
        bdf += "STARTCHAR c" + std::to_string(c) + "\nENCODING " + std::to_string(c) +
               "\nSWIDTH 500 0\nDWIDTH 6 0\nBBX 6 12 0 -2\nBITMAP\n";
        for (int row = 0; row < 12; row++)
            bdf += c == 32 || row == 0 || row >= 10 ? "00\n" : row == 1 || row == 9 ? "78\n" : "48\n";
        bdf += "ENDCHAR\n";
    }
    return bdf + "ENDFONT\n";
}

}  // namespace

long test_spawned_program(const PlatformChild& child)
{
    // The keeper starts the program right after its own start: wait for it, as long as the keeper lives.
    const std::string pid = std::to_string(child.pid);
    for (int i = 0; i < 20000 && child.pid > 0; i++) {
        const std::string children = test_read_file("/proc/" + pid + "/task/" + pid + "/children");
        if (!children.empty())
            return std::atol(children.c_str());
        if (test_read_file("/proc/" + pid + "/stat").empty())
            break;
        usleep(1000);
    }
    return -1;
}

TestXServer::TestXServer(bool box_fonts, const std::string& screen)
{
    const std::string xvfb = platform_find_program("Xvfb");
    if (xvfb.empty())
        return;
    std::string fonts = "built-ins";
    if (box_fonts) {
        test_write_file(m_dir.file("box.bdf"), box_font_bdf());
        test_write_file(m_dir.file("fonts.dir"),
                        "1\nbox.bdf -kelvarion-box-medium-r-normal--12-120-75-75-c-60-iso8859-1\n");
        fonts += "," + m_dir.path();
    }
    const std::vector<std::string> argv = {"Xvfb",   "-displayfd", "1",        "-nolisten", "tcp", "-fp", fonts,
                                           "-fbdir", m_dir.path(), "-noreset", "-screen",   "0",   screen};
    std::string error;
    if (!platform_spawn_child(xvfb, argv, {}, "", false, &m_child, &error))
        return;
    // The server writes its display's number once it listens; a loaded machine may take a while.
    std::string said;
    for (int i = 0; i < 300 && said.find('\n') == std::string::npos; ++i) {
        pollfd p{m_child.out_fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[64];
        const long n = read(m_child.out_fd, buf, sizeof buf);
        if (n <= 0)
            break;
        said.append(buf, static_cast<size_t>(n));
    }
    if (said.find('\n') != std::string::npos)
        m_display = std::atoi(said.c_str());
}

TestXServer::~TestXServer()
{
    stop();
    platform_child_close(&m_child);
}

void TestXServer::stop()
{
    if (m_child.pid <= 0)
        return;
    const long program = test_spawned_program(m_child);
    if (program > 0)
        kill(static_cast<pid_t>(program), SIGTERM);
    platform_child_wait(&m_child, 10000);
}

bool TestXServer::anything_drawn() const
{
    // The screen as a window dump: a header that gives its own size, a colour map, then the pixels.
    const std::string dump = test_read_file(m_dir.file("Xvfb_screen0"));
    if (dump.size() < 100)
        return false;
    auto word = [&dump](size_t at) {
        return static_cast<unsigned>(static_cast<unsigned char>(dump[at])) << 24 |
               static_cast<unsigned>(static_cast<unsigned char>(dump[at + 1])) << 16 |
               static_cast<unsigned>(static_cast<unsigned char>(dump[at + 2])) << 8 |
               static_cast<unsigned>(static_cast<unsigned char>(dump[at + 3]));
    };
    const size_t pixels = static_cast<size_t>(word(0)) + static_cast<size_t>(word(76)) * 12;
    for (size_t i = pixels; i < dump.size(); i++)
        if (dump[i] != 0)
            return true;
    return false;
}

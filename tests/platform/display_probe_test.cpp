// Whether an X server answers where a DISPLAY value points, told from the connection alone: a socket that
// listens answers, one left behind by a server that is gone refuses, a number nothing uses and a name that
// is no display's do not answer; a host's display is its TCP port 6000 + number.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/display_probe.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

// A socket of this test's own: an abstract one where an X server listens, or a TCP one on the loopback.
struct TestSocket {
    int fd = -1;
    ~TestSocket()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Binds the abstract name of display `number` (listening or not); false when another process has it.
bool bind_abstract(TestSocket* s, int number, bool listening)
{
    s->fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return bind(s->fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
           (!listening || listen(s->fd, 4) == 0);
}

// A display number whose socket file is absent and whose abstract name this test could take.
int free_display(TestSocket* s, bool listening)
{
    for (int number = 600 + static_cast<int>(getpid() % 300);; number++) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            continue;
        if (bind_abstract(s, number, listening))
            return number;
        close(s->fd);
        s->fd = -1;
    }
}

TEST(DisplayProbe, AServerThatListensAnswersAndNoneOrAGoneOneDoesNot)
{
    TestSocket listening, bound, tcp;
    const int up = free_display(&listening, true);
    const int gone = free_display(&bound, false);

    // A TCP port past 6000 on the loopback: a host's display of that number.
    tcp.fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(tcp.fd, reinterpret_cast<const sockaddr*>(&in), sizeof in), 0);
    ASSERT_EQ(listen(tcp.fd, 4), 0);
    socklen_t size = sizeof in;
    getsockname(tcp.fd, reinterpret_cast<sockaddr*>(&in), &size);
    const int port = ntohs(in.sin_port);
    ASSERT_GT(port, 6000) << "an ephemeral port";
    const std::string host_display = std::to_string(port - 6000);

    struct Case {
        std::string display;
        bool answers;
        const char* why;  // part of the reason when it does not
    };
    const Case cases[] = {
        {":" + std::to_string(up), true, ""},
        {":" + std::to_string(up) + ".0", true, ""},
        {"unix:" + std::to_string(up), true, ""},
        {"unix/:" + std::to_string(up), true, ""},
        {":" + std::to_string(gone), false, "/tmp/.X11-unix/X"},
        {"127.0.0.1:" + host_display, true, ""},
        {"tcp/localhost:" + host_display + ".1", true, ""},
        {"", false, "not the name of a display"},
        {"no-colon", false, "not the name of a display"},
        {":x", false, "not the name of a display"},
        {"host::0", false, "not the name of a display"},
        {"carrier/:0", false, "not the name of a display"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(platform_display_answers(c.display, &why), c.answers) << c.display << ": " << why;
        if (!c.answers) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.display << ": " << why;
        }
    }
    // The same host's port once nothing listens there: refused.
    close(tcp.fd);
    tcp.fd = -1;
    std::string why;
    EXPECT_FALSE(platform_display_answers("127.0.0.1:" + host_display, &why));
    EXPECT_NE(why.find("Connection refused"), std::string::npos) << why;
}

}  // namespace KV_TEST_FILE

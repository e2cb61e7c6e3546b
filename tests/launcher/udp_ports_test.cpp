// The netplay pages' port helpers. Ports are held with sockets bound on 127.0.0.1 only, which is enough to
// make a probe of every local address fail.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/udp_ports.h"

namespace KV_TEST_FILE {

// A UDP socket bound on loopback at `port`, or -1 when the port is in use already.
int hold_port(int port)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Holds every port of first..last that is free; the ones already in use are unavailable anyway.
std::vector<int> hold_range(int first, int last)
{
    std::vector<int> held;
    for (int port = first; port <= last; ++port) {
        const int fd = hold_port(port);
        if (fd >= 0)
            held.push_back(fd);
    }
    return held;
}

// A loopback port the system hands out, released again.
int some_free_port()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST(LauncherUdpPorts, APortHeldByAnotherSocketIsNotAvailable)
{
    const int port = some_free_port();
    EXPECT_EQ(launcher_udp_port_available(port), 1);
    EXPECT_EQ(launcher_udp_port_available(port), 1) << "the probe's own socket was closed again";
    const int fd = hold_port(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(launcher_udp_port_available(port), 0);
    close(fd);
    for (int bad : {0, -1, 65536})
        EXPECT_EQ(launcher_udp_port_available(bad), 0) << bad;
}

TEST(LauncherUdpPorts, TheSearchStopsAtTheLastPort)
{
    // Hold every free port of 65530..65535: the search of 32 from 65530 must not look past 65535.
    const std::vector<int> held = hold_range(65530, 65535);
    EXPECT_EQ(launcher_udp_find_free_port(65530, 32), -1);
    for (int fd : held)
        close(fd);
    const int found = launcher_udp_find_free_port(65530, 32);
    EXPECT_GE(found, 65530);
    EXPECT_LE(found, 65535);
}

TEST(LauncherUdpPorts, AGuestWithEveryPortTakenGetsNoEndpointAndAnUntouchedBuffer)
{
    std::vector<int> held = hold_range(7778, 7809);
    char buf[32] = "untouched";
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof(buf)), -1);
    EXPECT_STREQ(buf, "untouched");
    close(held.back());
    held.pop_back();
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, 15), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(buf, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf).rfind("0.0.0.0:78", 0), 0u) << buf;
    for (int fd : held)
        close(fd);
}

TEST(LauncherUdpPorts, TheEndpointPortIsTheNumberAfterTheLastColon)
{
    const struct {
        const char* endpoint;
        int port;
    } cases[] = {
        {nullptr, 7777},  {"", 7777},           {"host", 7777},      {"host:", 7777},      {"host:abc", 7777},
        {"host:0", 7777}, {"host:70000", 7777}, {"host:9000", 9000}, {"[::1]:8000", 8000}, {"a:1:2", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_endpoint_port(c.endpoint), c.port) << (c.endpoint ? c.endpoint : "(null)");
}

TEST(LauncherUdpPorts, ATypedPortIsDigitsOnlyWithAValueOfOneTo65535)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {nullptr, false}, {"", false},      {"0", false},      {"1", true},     {"7777", true},
        {"65535", true},  {"65536", false}, {"77a7", false},   {"-1", false},   {" 7777", false},
        {"7777 ", false}, {"+80", false},   {"0000080", true}, {"00080", true}, {"99999999999", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(launcher_port_text_valid(c.text), c.valid) << (c.text ? c.text : "(null)");
}

TEST(LauncherUdpPorts, SettingThePortKeepsTheHost)
{
    const struct {
        const char* before;
        int port;
        const char* after;
    } cases[] = {
        {":1234", 9000, "0.0.0.0:9000"},          {"", 9000, "0.0.0.0:9000"}, {"myhost", 9000, "myhost:9000"},
        {"10.0.0.2:7777", 7800, "10.0.0.2:7800"}, {"a:b:c", 5, "a:b:5"},
    };
    for (const auto& c : cases) {
        char buf[80];
        std::snprintf(buf, sizeof(buf), "%s", c.before);
        EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof(buf), c.port), 0) << c.before;
        EXPECT_STREQ(buf, c.after);
    }
    char small[8] = "myhost";
    EXPECT_EQ(launcher_endpoint_set_port(small, sizeof(small), 9000), -1);
    EXPECT_STREQ(small, "myhost") << "what does not fit leaves the text";
    EXPECT_EQ(launcher_endpoint_set_port(small, 3, 9000), -1);
    EXPECT_EQ(launcher_endpoint_set_port(small, sizeof(small), 0), -1);
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 16, 9000), -1);
}

}  // namespace KV_TEST_FILE

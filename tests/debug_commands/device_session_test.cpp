// The device commands through the real program: main's path runs headless in a child on the tests' session
// ROM with the debug server, and the test asks as a tool would. The replies are compared with
// fixtures/debug/devices.jsonl: every key and its order, and the values that do not move from run to run
// (the counters, addresses and registers the running guest moves are masked).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "debug_commands/session_child.h"

namespace fs = std::filesystem;

namespace KV_TEST_FILE {

// Every number and every quoted value, but of the keys whose values a tool relies on as they are.
std::string masked(const std::string& reply)
{
    static const std::regex value("\"([a-zA-Z0-9_]+)\":(-?[0-9][0-9.]*|\"[^\"]*\")");
    static const std::regex kept("id|ok|ch|v|name|video_standard|sio_model|bus_owner|err|error|found|capacity|"
                                 "available|emitted|len|hex|file|entries|magic|magic_hex|present|tap|"
                                 "last_break_reason|mode|byte_seq|slot|offset");
    std::string out;
    auto last = reply.cbegin();
    for (std::sregex_iterator it(reply.begin(), reply.end(), value), end; it != end; ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        const std::string key = m[1].str();
        out += std::regex_match(key, kept) ? m[0].str() : "\"" + key + "\":\"*\"";
        last = m[0].second;
    }
    out.append(last, reply.cend());
    return out;
}

class DeviceSession : public DebugSessionChild {};

TEST_F(DeviceSession, EveryDeviceFamilyAnswersAsItsGoldenRepliesSay)
{
    const std::vector<DebugGoldenLine> lines = debug_golden_lines("debug/devices.jsonl");
    ASSERT_GE(lines.size(), 20u);
    std::vector<std::string> replies;
    bool outside = true;
    ChildResult r = run([&](int p) {
        for (int i = 0;
             i < 600 && debug_client_request(p, with_token("frame")).find("\"frame\":0") != std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (const DebugGoldenLine& g : lines) {
            std::string request = g.request;
            request.insert(request.size() - 1, ",\"token\":\"" + token + "\"");
            std::string reply = debug_client_request(p, request);
            // A reply in pieces spans several lines; the golden line holds them joined.
            reply.erase(std::remove(reply.begin(), reply.end(), '\n'), reply.end());
            replies.push_back(masked(reply));
        }
        outside = fs::exists(cwd.file("dirty_insn_log.json")) || fs::exists(cwd.file("../x.json"));
    });
    ASSERT_EQ(replies.size(), lines.size()) << r.out << r.err;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(replies[i], lines[i].reply) << lines[i].request;
    EXPECT_FALSE(outside) << "the dump files go to the debug folder only";
}

}  // namespace KV_TEST_FILE

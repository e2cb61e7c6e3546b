// The real program for the debug command tests: main's path runs headless in a child on the tests' session
// ROM with the debug server on an automatic port, and a client thread talks to it as a tool would.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "gen_session_rom_decls.h"
#include "support/child_run.h"
#include "support/debug_client.h"
#include "support/exe_side.h"
#include "support/fixtures.h"
#include "support/headless_child.h"
#include "support/rom_backend.h"
#include "support/session_rom.h"
#include "support/temp_dir.h"

// One line of a golden reply file: {"request":{...},"reply":{...}}, the reply with its moving numbers masked.
struct DebugGoldenLine {
    std::string request, reply;
};

inline std::vector<DebugGoldenLine> debug_golden_lines(const char* fixture)
{
    std::vector<DebugGoldenLine> lines;
    std::istringstream in(test_read_file(test_fixture_path(fixture)));
    const std::string head = "{\"request\":", middle = ",\"reply\":";
    for (std::string line; std::getline(in, line);) {
        const size_t split = line.find(middle);
        if (line.rfind(head, 0) != 0 || split == std::string::npos || line.back() != '}')
            continue;
        lines.push_back({line.substr(head.size(), split - head.size()),
                         line.substr(split + middle.size(), line.size() - split - middle.size() - 1)});
    }
    return lines;
}

// A reply with every number and every quoted value masked ("*"), but of the keys that `kept` matches:
// the values a tool relies on as they are.
inline std::string debug_golden_masked(const std::string& reply, const std::regex& kept)
{
    static const std::regex value("\"([a-zA-Z0-9_]+)\":(-?[0-9][0-9.]*|\"[^\"]*\")");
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

class DebugSessionChild : public testing::Test {
protected:
    DebugSessionChild() : bios_cfg("bios.cfg"), disc_cfg("disc.cfg"), settings("settings.toml"), game_toml("game.toml")
    {
    }

    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(build_session_rom(&rom, &error, 1000000)) << error;
        rom_path = dir.write("session_rom.bin", rom.rom);
        test_register_rom_backend(rom.rom, "SESSIONROM", gen_session_rom::dispatch_table,
                                  gen_session_rom::dispatch_table_count);
    }

    // Runs the session until `talk` has returned; the child ends when the client sends "session_done".
    // `rows`, when given, are commands of the test's own that the child's server serves as well; `env`
    // entries ("NAME=value") are added to the child's environment after the defaults. The child is this
    // test run again, which reaches this call with the same rows and arguments and runs the session here
    // in the test's own folders.
    ChildResult run(const std::function<void(int port)>& talk, const DebugCommand* rows = nullptr,
                    const std::vector<std::string>& env = {})
    {
        if (test_child_role("debug-session")) {
            // One table for the test's rows and "session_done": the server holds few tables.
            static DebugCommand table[kMaxTestRows + 2];
            int n = 0;
            for (const DebugCommand* row = rows; row && row->name && n < kMaxTestRows; ++row)
                table[n++] = *row;
            table[n++] = {"session_done", done};
            table[n] = {nullptr, nullptr};
            debug_server_add_commands(table);
            run_headless_session(rom_path, std::getenv("KV_SESSION_CWD"), std::getenv("KV_SESSION_CARDS"),
                                 session_args);
        }
        std::vector<std::string> child_env = {"PSX_DEBUG_TOKEN", "PSX_READ_WATCH", "PSX_RECORD_FRAME", "PSX_GCP_PERIOD",
                                              "PSX_DEBUG_PORT=auto"};
        child_env.insert(child_env.end(), env.begin(), env.end());
        child_env.push_back("KV_SESSION_CWD=" + cwd.path());
        child_env.push_back("KV_SESSION_CARDS=" + cards.path());
        std::thread client;
        ChildResult r = run_test_child_until(
            "debug-session", "debug test: session done",
            [&] {
                client = std::thread([this, talk] {
                    if (!debug_client_wait_connection(cards.path(), &port, &token)) {
                        ADD_FAILURE() << "no connection file in " << cards.path();
                        return;
                    }
                    talk(port);
                    debug_client_request(port, with_token("session_done"));
                });
            },
            "",
            // The token comes from the connection file; the recorders a shell may have switched on stay off.
            child_env);
        if (client.joinable())
            client.join();
        return r;
    }

    std::string with_token(const std::string& cmd, const std::string& more = "") const
    {
        return R"({"cmd":")" + cmd + R"(","token":")" + token + "\"" + more + "}";
    }
    std::string ask(const std::string& cmd, const std::string& more = "") const
    {
        return debug_client_request(port, with_token(cmd, more));
    }
    // The guest word at `address` as a tool reads it (0 when the read fails).
    u32 guest_word(u32 address) const
    {
        char args[48];
        std::snprintf(args, sizeof args, ",\"addr\":\"%08X\",\"len\":4", address);
        const std::string reply = ask("read_ram", args);
        const size_t at = reply.find("\"hex\":\"");
        const std::string hex = at == std::string::npos ? "" : reply.substr(at + 7, 8);
        if (hex.size() != 8 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return 0;
        return static_cast<u32>(
            std::stoul(hex.substr(6, 2) + hex.substr(4, 2) + hex.substr(2, 2) + hex.substr(0, 2), nullptr, 16));
    }
    // The same once the word has reached `at_least` (two minutes at most, longer in a sanitized build).
    u32 guest_word_after(u32 address, u32 at_least) const
    {
        u32 now = guest_word(address);
        for (int i = 0; i < 2400 * kSanitizedWaitScale && now < at_least; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            now = guest_word(address);
        }
        return now;
    }
    // A golden line's request as a tool sends it: with the session's token.
    std::string golden_request(const DebugGoldenLine& line) const
    {
        std::string request = line.request;
        request.insert(request.size() - 1, ",\"token\":\"" + token + "\"");
        return request;
    }

    SavedExeSideFile bios_cfg, disc_cfg, settings, game_toml;
    TempDir dir, cwd, cards;
    SessionRom rom;
    std::string rom_path;
    std::vector<std::string> session_args;  // more arguments of the program (a disc, ...)
    int port = 0;
    std::string token;

private:
    static constexpr int kMaxTestRows = 8;
    static void done(int id, const char*)
    {
        std::fprintf(stderr, "debug test: session done\n");
        send_ok(id);
    }
};

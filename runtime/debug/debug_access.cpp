#include "debug/debug_access.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/env.h"
#include "debug/debug_output.h"
#include "debug/debug_request.h"
#include "platform/json_escape.h"
#include "platform/loopback_listener.h"
#include "platform/output_names.h"
#include "platform/random_bytes.h"

namespace {

constexpr size_t kTokenMin = 32;
constexpr size_t kTokenMax = 255;

std::string s_token;
std::string s_file;
std::string s_published;  // the connection file's text as this process wrote it; empty when it wrote none

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Equal texts, in a time that does not depend on where they first differ.
bool same_secret(const char* given, const std::string& secret)
{
    const size_t n = std::strlen(given);
    unsigned diff = static_cast<unsigned>(n ^ secret.size());
    for (size_t i = 0; i < secret.size(); ++i)
        diff |= static_cast<unsigned char>(secret[i]) ^ static_cast<unsigned char>(i < n ? given[i] : 0);
    return diff == 0 && !secret.empty();
}

}  // namespace

unsigned debug_access_file_port(const std::string& text)
{
    unsigned port = 0;
    return std::sscanf(text.c_str(), "{\"port\":%u,", &port) == 1 && port <= 65535 ? port : 0;
}

bool debug_access_prepare()
{
    s_token.clear();
    s_file.clear();
    if (const char* given = psx_env_value("PSX_DEBUG_TOKEN"); given && given[0]) {
        const size_t n = std::strlen(given);
        if (n < kTokenMin || n > kTokenMax) {
            std::printf("kivrel: debug server not started: PSX_DEBUG_TOKEN must be %zu to %zu characters\n", kTokenMin,
                        kTokenMax);
            std::fflush(stdout);
            return false;
        }
        s_token = given;
    } else {
        unsigned char bytes[32];
        if (!platform_random_bytes(bytes, sizeof bytes)) {
            std::printf("kivrel: debug server not started: no random bytes for its token\n");
            std::fflush(stdout);
            return false;
        }
        static const char kHex[] = "0123456789abcdef";
        for (unsigned char b : bytes) {
            s_token.push_back(kHex[b >> 4]);
            s_token.push_back(kHex[b & 15]);
        }
    }
    std::string error;
    if (!debug_output_server_path(kDebugConnectionFile, &s_file, &error)) {
        std::printf("kivrel: debug server not started: no folder for its connection file (%s)\n", error.c_str());
        std::fflush(stdout);
        s_token.clear();
        s_file.clear();
        return false;
    }
    return true;
}

bool debug_access_publish(u16 port)
{
    char head[32];
    std::snprintf(head, sizeof head, "{\"port\":%u,\"token\":\"", static_cast<unsigned>(port));
    std::string text = head;
    json_escape_append(&text, s_token);
    text += "\"}\n";
    std::string error;
    // Created only where none is: a file whose server still answers belongs to that server; one whose
    // server is gone (a killed run) is stale and replaced.
    int created = platform_create_private_file(s_file, text, &error);
    if (created == 0) {
        const unsigned held = debug_access_file_port(read_text(s_file));
        if (held != 0 && held != port && loopback_port_answers(static_cast<u16>(held), 500)) {
            std::printf("kivrel: debug server not started: another debug server holds %s\n", s_file.c_str());
            std::fflush(stdout);
            return false;
        }
        std::error_code ec;
        std::filesystem::remove(s_file, ec);
        created = platform_create_private_file(s_file, text, &error);
    }
    if (created != 1) {
        std::printf("kivrel: debug server not started: %s: %s\n", s_file.c_str(),
                    created == 0 ? "another program made it meanwhile" : error.c_str());
        std::fflush(stdout);
        return false;
    }
    s_published = text;
    return true;
}

bool debug_access_folder_held()
{
    if (s_file.empty())
        return false;
    const unsigned port = debug_access_file_port(read_text(s_file));
    return port != 0 && loopback_port_answers(static_cast<u16>(port), 500);
}

void debug_access_withdraw()
{
    // Only the file this process wrote, and only while it still is that file.
    if (!s_published.empty() && read_text(s_file) == s_published) {
        std::error_code ec;
        std::filesystem::remove(s_file, ec);
    }
    s_published.clear();
    s_token.clear();
}

bool debug_access_allowed(const char* name, const char* request)
{
    if (std::strcmp(name, "ping") == 0 || std::strcmp(name, "frame") == 0)
        return true;
    char given[kTokenMax + 2];  // one more than a token may hold, so a longer text cannot match once cut
    return json_get_str(request, "token", given, sizeof given) && same_secret(given, s_token);
}

const char* debug_access_file_path() { return s_file.c_str(); }

// A command run in this process as the server runs it once the token is checked, for the handler tests.
#pragma once

#include <string>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/command_table.h"

// The reply of command `name` to a request with id 7 and the members `args` (each ",\"key\":value").
inline std::string command_run(const char* name, const std::string& args = "")
{
    debug_commands_install();
    const DebugCommand* row = debug_command_find(name);
    if (!row)
        return std::string("no row ") + name;
    const std::string request = std::string("{\"cmd\":\"") + name + "\",\"id\":7" + args + "}";
    std::string reply;
    if (!debug_server_run_row(*row, request.c_str(), &reply))
        return "not run";
    return reply;
}

// The text of member `key` in a reply, as written (a number, or a string with its quotes).
inline std::string command_member(const std::string& reply, const std::string& key)
{
    const std::string tag = "\"" + key + "\":";
    const size_t at = reply.find(tag);
    if (at == std::string::npos)
        return "(absent)";
    size_t end = at + tag.size();
    if (reply[end] == '"')
        end = reply.find('"', end + 1) + 1;
    else
        while (end < reply.size() && reply[end] != ',' && reply[end] != '}' && reply[end] != ']')
            ++end;
    return reply.substr(at + tag.size(), end - at - tag.size());
}

// How often `word` occurs in `text`.
inline size_t command_count_of(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

// A debug request from the fuzzer for the rows of some command tables: the first byte picks the row, the
// rest are the request's arguments, run as the server runs a row once the token is checked.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"

inline void fuzz_run_command_row(std::vector<const DebugCommand*>* rows,
                                 std::initializer_list<const DebugCommand*> tables, const unsigned char* data,
                                 size_t size)
{
    if (rows->empty())
        for (const DebugCommand* table : tables)
            for (const DebugCommand* row = table; row->name; ++row)
                rows->push_back(row);
    if (size < 1)
        return;
    const DebugCommand& row = *(*rows)[data[0] % rows->size()];
    // The server hands a handler at most 8,191 bytes of request.
    const std::string args(reinterpret_cast<const char*>(data + 1), size - 1 < 4096 ? size - 1 : 4096);
    const std::string request = std::string("{\"cmd\":\"") + row.name + "\",\"id\":1" + args + "}";
    std::string reply;
    debug_server_run_row(row, request.c_str(), &reply);
}

// A debug request from the fuzzer for the rows of some command tables: the first byte picks the row (the
// first two, high byte first, when there are more than 256 rows), the rest are the request's arguments,
// run as the server runs a row once the token is checked. Whatever the arguments, the row answers: a
// reply that begins with the request's id, as every reply does.
#pragma once

#include <cstdlib>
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
    const size_t picks = rows->size() > 256 ? 2 : 1;
    if (size < picks)
        return;
    const size_t pick = picks == 2 ? (size_t{data[0]} << 8 | data[1]) : data[0];
    const DebugCommand& row = *(*rows)[pick % rows->size()];
    // The server hands a handler at most 8,191 bytes of request.
    const size_t args_size = size - picks < 4096 ? size - picks : 4096;
    const std::string args(reinterpret_cast<const char*>(data + picks), args_size);
    const std::string request = std::string("{\"cmd\":\"") + row.name + "\",\"id\":1" + args + "}";
    std::string reply;
    if (!debug_server_run_row(row, request.c_str(), &reply))
        std::abort();
    // The id as the server reads it: 1, unless the arguments broke the object (then no member is read).
    const std::string head = "{\"id\":" + std::to_string(debug_request_id(request.c_str())) + ",";
    if (reply.rfind(head, 0) != 0)
        std::abort();  // no answer, or one that does not carry the request's id
}

// The frame trace's texts from outside (PSX_FRAME_TRACE_CAP, the runtime text, a mod's note and failure
// text), from the fuzzer: every export reports the length it wrote, and no JSON export carries a raw
// control byte, whatever the texts held.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framegen/frame_trace.h"

namespace KV_TEST_FILE {

void check_export(s64 (*to)(char*, s64, int), bool json)
{
    const s64 n = to(nullptr, 1, 0);
    std::vector<char> text(static_cast<size_t>(n) + 1);
    if (to(text.data(), static_cast<s64>(text.size()), 0) != n || std::strlen(text.data()) != static_cast<size_t>(n))
        std::abort();
    if (json)
        for (char c : text)
            if (c && static_cast<unsigned char>(c) < 0x20)
                std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    // Four texts separated by NUL bytes.
    std::string parts[4];
    size_t part = 0;
    for (size_t i = 0; i < size && part < 4; ++i) {
        if (data[i] == 0)
            ++part;
        else
            parts[part] += static_cast<char>(data[i]);
    }
    setenv("PSX_FRAME_TRACE", "1", 1);
    setenv("PSX_FRAME_TRACE_CAP", parts[0].c_str(), 1);
    psx_frame_trace_configure_from_env();
    psx_frame_trace_reset();
    psx_frame_trace_session(parts[1].c_str(), 16683);
    for (int i = 0; i < 3; ++i) {
        if (!psx_frame_trace_open())
            std::abort();
        psx_frame_trace_add(i, static_cast<u32>(size));
        psx_frame_trace_note(parts[2].c_str());
        psx_frame_trace_result(0, 1, -1, parts[3].c_str());
        psx_frame_trace_commit();
    }
    check_export(psx_frame_trace_to_json, true);
    check_export(psx_frame_trace_to_chrome_json, true);
    check_export(psx_frame_trace_to_csv, false);
    return 0;
}

}  // namespace KV_TEST_FILE

// A PS-X EXE from the fuzzer: header checks, the payload and the analysis-guard count.
#include <vector>

#include "config/psx_exe.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::vector<u8> bytes(data, data + size);
    std::string message;
    std::optional<Kivrel::PS1Executable> exe = Kivrel::PS1ExeParser::parse_buffer(bytes, message);
    if (exe) {
        exe->validate(message);
        Kivrel::apply_static_analysis_bound(*exe, exe->header.text_size & ~0xFFFu, message);
    }
    return 0;
}

}  // namespace KV_TEST_FILE

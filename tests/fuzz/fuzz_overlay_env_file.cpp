// An environment file (".kivrel.env") from the fuzzer, as the overlay worker reads it for the capture
// keys: whatever the bytes, the reader stays inside them (the sanitizers watch), and a value it gives is
// a piece of one line, never longer than the text.
#include <cstdlib>
#include <string>

#include "startup/overlay_worker.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const OverlayEnvKeys keys = overlay_env_file_parse(text);
    for (const std::string* value : {&keys.captures, &keys.root})
        if (value->size() > size || value->find('\n') != std::string::npos)
            std::abort();
    if (!keys.found && (!keys.captures.empty() || !keys.root.empty()))
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

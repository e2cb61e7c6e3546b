// The code-generation host's readers of outside text, fed the fuzzer's bytes: with an even first byte the
// rest is the generator's output as the set-up reads it (cut into lines, each a progress line and a tail
// note), with an odd one it is a game configuration whose discs array apply scans. Whatever the bytes,
// the readers stay inside them and their buffers (the sanitizers watch), and what they keep is bounded.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_scratch.h"
#include "overlays/codegen_host_setup.h"
#include "overlays/codegen_host_state.h"

namespace KV_TEST_FILE {

CliTail s_tail;

void check_report(void*, float, const char* text)
{
    if (text && std::strlen(text) > 239)
        std::abort();
}

void on_line(void*, const char* line)
{
    if (std::strlen(line) > 16383)
        std::abort();
    handle_progress_line(line, check_report, nullptr);
    cli_tail_note(&s_tail, line);
    if (std::strlen(s_tail.last_line) > 479 || std::strlen(s_tail.last_error) > 479)
        std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    if ((data[0] & 1) == 0) {
        static CliLineSplitter splitter;
        splitter = CliLineSplitter{};
        s_tail = CliTail{};
        cli_line_splitter_feed(&splitter, text, size - 1, on_line, nullptr);
        cli_line_splitter_end(&splitter, on_line, nullptr);
        return 0;
    }
    const std::string& folder = fuzz_scratch_folder();
    if (folder.empty())
        return 0;
    const std::string path = folder + "/game.toml";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(text, 1, size - 1, file);
    std::fclose(file);
    std::snprintf(g_project_root, sizeof g_project_root, "%s", folder.c_str());
    const int count = codegen_host_scan_disc_list(path.c_str());
    if (count < 0 || count > 8 || count != g_num_discs)
        std::abort();
    for (int i = 0; i < count; i++)
        if (!g_disc_paths[i][0] || std::strlen(g_disc_paths[i]) >= 1024)
            std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

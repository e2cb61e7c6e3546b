// The inspection commands of guest memory, VRAM and code, the renderer's rings, reports and switches,
// the render passes, stereo and OpenXR, each request run as the server runs it once the token is checked:
// their clamps and refusals, and (on the OpenGL back end over Mesa) what the card copy holds and what the
// switches change in the renderer and in the window's picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug_commands/command_run.h"
#include "gpu/gr_backend.h"
#include "gpu/vram.h"
#include "mods/func_override.h"
#include "psx_memory_map.h"
#include "support/gl_test_context.h"
#include "support/gpu_scene.h"

namespace KV_TEST_FILE {

// The raw JSON text of member `key` of a reply: a number, a string with its quotes, an array or object.
std::string value_of(const std::string& reply, const std::string& key)
{
    const std::string tag = "\"" + key + "\":";
    const size_t at = reply.find(tag);
    if (at == std::string::npos)
        return "(absent)";
    size_t end = at + tag.size();
    int depth = 0;
    bool quoted = false;
    for (; end < reply.size(); ++end) {
        const char c = reply[end];
        if (quoted) {
            if (c == '\\')
                ++end;
            else if (c == '"')
                quoted = false;
            if (!quoted && depth == 0) {
                ++end;
                break;
            }
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '[' || c == '{')
            ++depth;
        else if (c == ']' || c == '}') {
            if (depth == 0)
                break;
            if (--depth == 0) {
                ++end;
                break;
            }
        } else if (c == ',' && depth == 0)
            break;
    }
    return reply.substr(at + tag.size(), end - at - tag.size());
}

int count_of(const std::string& text, const std::string& word)
{
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

class GlCommands : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gl_test_window())
            GTEST_SKIP() << "no OpenGL window here";
        ASSERT_TRUE(gl_scene_start(1));
    }
    void TearDown() override
    {
        gl_test_stop();
        gpu_scene_reset();
    }
};

// ---- guest memory, VRAM and code ----

TEST(MemoryCommands, WordCountsClampAndDeviceRegistersAreReadThroughTheBus)
{
    const struct {
        const char* args;
        int words;
    } cases[] = {
        {R"(,"addr":"80010000","count":0)", 1},
        {R"(,"addr":"80010000","count":-5)", 1},
        {R"(,"addr":"80010000","count":1000)", 256},
        {R"(,"addr":"80010000")", 16},
    };
    for (const auto& c : cases) {
        const std::string reply = command_run("mem_words", c.args);
        EXPECT_EQ(count_of(value_of(reply, "words"), "\"0x"), c.words) << c.args << ": " << reply;
    }
    EXPECT_EQ(command_run("mem_words"), "{\"id\":7,\"ok\":false,\"error\":\"missing addr\"}\n");

    ram[0x10000] = 0x78, ram[0x10001] = 0x56, ram[0x10002] = 0x34, ram[0x10003] = 0x12;
    EXPECT_EQ(command_run("mem_words", R"(,"addr":"0x80010000","count":1)"),
              "{\"id\":7,\"ok\":true,\"addr\":\"0x80010000\",\"words\":[\"0x12345678\"]}\n");
    // The interrupt status is a device register: read_ram leaves it out, this reads it as the guest does.
    i_stat = 0x5;
    EXPECT_EQ(value_of(command_run("mem_words", R"(,"addr":"1F801070","count":1)"), "words"), "[\"0x00000005\"]");
    i_stat = 0;
}

TEST(MemoryCommands, VramPeekFillsOutsideWithZerosAndTheCardRefusesWithoutGl)
{
    gpu_scene_reset();
    for (int x = 1016; x < 1024; ++x)
        vram[3 * 1024 + x] = static_cast<u16>(0xA000 + x);
    EXPECT_EQ(value_of(command_run("vram_peek", R"(,"x":1020,"y":3,"w":8)"), "hex"),
              "\"a3fca3fda3fea3ff0000000000000000\"");
    const std::string clamped = command_run("vram_peek", R"(,"x":-2,"w":0,"h":500)");
    EXPECT_EQ(value_of(clamped, "w"), "1");
    EXPECT_EQ(value_of(clamped, "h"), "128");
    EXPECT_EQ(value_of(clamped, "x"), "-2") << "the position is echoed as requested";
    EXPECT_EQ(value_of(clamped, "hex").size(), 2u + 4 * 128);

    EXPECT_EQ(command_run("gl_fbo_peek"),
              "{\"id\":7,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    EXPECT_EQ(command_run("gl_vram_diff"), "{\"id\":7,\"ok\":false,\"error\":\"GL pipeline inactive\"}\n");
}

TEST(MemoryCommands, NoOverridesAnswerCountZeroAndTheBlessCountersAreAllListed)
{
    func_override_clear_for_tests();
    EXPECT_EQ(command_run("func_override"), "{\"id\":7,\"ok\":true,\"count\":0,\"overrides\":[]}\n");
    const std::string bless = command_run("kernel_bless");
    for (const char* key :
         {"entries", "clean", "mismatch", "native_hits", "verifies", "invalidations", "patch_ranges", "patch_skips"})
        EXPECT_NE(value_of(bless, key), "(absent)") << key << ": " << bless;
}

TEST_F(GlCommands, TheCardCopyRefusesOutsideVramAndTheDiffFindsAMirrorOnlyWrite)
{
    gr_fill_rect(1016, 0, 8, 1, 0x1234);
    EXPECT_EQ(command_run("gl_fbo_peek", R"(,"x":1020,"w":8)"),
              "{\"id\":7,\"ok\":false,\"error\":\"GL pipeline inactive or rect out of range\"}\n");
    const std::string peek = command_run("gl_fbo_peek", R"(,"x":1020,"w":4)");
    EXPECT_EQ(value_of(peek, "hex"), "\"1234123412341234\"") << peek;
    EXPECT_EQ(value_of(peek, "pending"), "[0,0,0,0,0]") << peek;

    // Reading makes the mirror agree with the card; then only the mirror changes.
    for (int x = 0; x < 1024; ++x)
        gr_vram_read(x, 0);
    const std::string equal = command_run("gl_vram_diff");
    EXPECT_EQ(value_of(equal, "mismatches"), "0") << equal;
    EXPECT_EQ(value_of(equal, "bbox"), "[1024,512,-1,-1]") << equal;
    EXPECT_EQ(value_of(equal, "samples_xy_fbo_cpu"), "[]") << equal;
    for (int y = 20; y < 22; ++y)
        for (int x = 100; x < 104; ++x)
            vram[y * 1024 + x] = 0x7FFF;
    const std::string diff = command_run("gl_vram_diff");
    EXPECT_EQ(value_of(diff, "mismatches"), "8") << diff;
    EXPECT_EQ(value_of(diff, "bbox"), "[100,20,103,21]") << diff;
    EXPECT_EQ(value_of(diff, "samples_xy_fbo_cpu"), "[[100,20,\"0x0000\",\"0x7FFF\"]]") << diff;
}

}  // namespace KV_TEST_FILE

// A plug-in opens an HD texture pack by naming one of its own resources: the folder comes from the
// committed plan, the switches from the call, and each outcome prints its line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hd_textures/hd_textures.h"
#include "mods/mod_runtime.h"
#include "psx_mod_plugin.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

using KivrelV4::mod_runtime_state;
using KivrelV4::ModResolution;
using KivrelV4::RuntimeMods;

// The fixture writes straight into the single runtime state that mod_runtime_state() hands out.
// SetUp therefore builds a ready session by hand, and TearDown empties it again so that no plan or
// running plug-in is left for the next test.
class ModHdTexturePack : public testing::Test {
protected:
    TempDir dir;
    ModResolution::Plugin plugin;
    RuntimeMods& m = mod_runtime_state();

    void SetUp() override
    {
        plugin.id = "textures";
        plugin.package = "pack";
        plugin.feature = "hd";
        m.plan = {};
        m.plan.ok = true;
        m.ready = true;
        // Another feature's resource of the same id comes first: only the plug-in's own is taken.
        m.plan.resources.push_back({"pack", "other", "folder", dir.file("elsewhere"), "folder", "", nullptr});
        m.plan.resources.push_back({"pack", "hd", "folder", dir.file("textures"), "folder", "", nullptr});
        m.plan.resources.push_back({"pack", "hd", "file", dir.file("plain.txt"), "file", "", nullptr});
        // Only "textures" is created. "elsewhere" stays absent, so its appearance later would show
        // that the other feature's resource had been taken.
        std::filesystem::create_directories(dir.file("textures"));
        dir.write("plain.txt", std::vector<unsigned char>{'x'});
        // This points at a fixture member, so TearDown has to null it before the fixture is
        // destroyed.
        m.running_plugin = &plugin;
    }
    void TearDown() override
    {
        char error[256];
        // An empty root with both switches off drops the pack a test opened; the refusal test
        // expects to read an empty root.
        gpu_hd_textures_configure("", 0, 0, error, sizeof error);
        m.running_plugin = nullptr;
        m.plan = {};
        m.ready = false;
    }

    struct Outcome {
        int result;
        std::string out, err;
    };
    // Runs one request with both output streams captured. Both captures are ended on each call,
    // because googletest allows only one open capture per stream and the tests call this
    // repeatedly.
    static Outcome call(const char* resource, int replacements, int dumping)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = psx_mod_set_hd_texture_pack(resource, replacements, dumping);
        const std::string out = testing::internal::GetCapturedStdout();
        return {result, out, testing::internal::GetCapturedStderr()};
    }
};

TEST_F(ModHdTexturePack, TheRunningPluginsOwnFolderIsOpenedWithTheSwitchesAsked)
{
    const Outcome o = call("folder", 1, 0);
    ASSERT_EQ(o.result, 1) << o.err;
    const std::string line = "kivrel: HD textures: " + dir.file("textures") + " (replacements on, dumping off)\n";
    // Guards the subtraction below: with shorter output the unsigned difference would wrap and
    // substr would throw instead of failing the check.
    ASSERT_GE(o.out.size(), line.size());
    EXPECT_EQ(o.out.substr(o.out.size() - line.size()), line) << "after the pack's own report";
    GpuHdTextureDiag d;
    gpu_hd_textures_get_diag(&d);
    EXPECT_EQ(std::string(d.root), dir.file("textures"));
    EXPECT_EQ(d.replacements, 1u);
    EXPECT_EQ(d.dump, 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere"))) << "another feature's folder is never made";

    // The second request swaps both switches on a pack that is already open, so the line must
    // follow the new call and not the first one.
    const Outcome both = call("folder", 0, 1);
    ASSERT_EQ(both.result, 1) << both.err;
    EXPECT_NE(both.out.find("(replacements off, dumping on)\n"), std::string::npos) << both.out;
}

TEST_F(ModHdTexturePack, WithoutTheResourceOrAPlanNothingIsConfigured)
{
    const std::string missing = "kivrel: HD textures require a selected pack folder\n";
    struct Case {
        const char* what;
        const char* resource;
        bool running, ok, ready;
    } cases[] = {
        {"an unknown resource", "nothing", true, true, true},
        {"an empty id", "", true, true, true},
        {"a null id", nullptr, true, true, true},
        {"no plug-in running", "folder", false, true, true},
        {"no usable plan", "folder", true, false, true},
        {"a session not ready", "folder", true, true, false},
    };
    // Each row departs from a working request in one respect, and all three state fields are
    // assigned on every pass so that no row inherits the previous one's setting.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.running_plugin = c.running ? &plugin : nullptr;
        m.plan.ok = c.ok;
        m.ready = c.ready;
        const Outcome o = call(c.resource, 1, 1);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.err, missing);
        EXPECT_EQ(o.out, "");
        GpuHdTextureDiag d;
        gpu_hd_textures_get_diag(&d);
        EXPECT_STREQ(d.root, "");
    }

    // A resource that is a plain file does not open as a pack: the session's reason is printed.
    m.running_plugin = &plugin;
    // The last row left the session not ready, so the working state is restored first; otherwise
    // this call would fail for that reason instead.
    m.plan.ok = m.ready = true;
    const Outcome o = call("file", 1, 0);
    EXPECT_EQ(o.result, 0);
    // rfind with position 0 is a prefix test. The size check below then requires at least one
    // character of reason beyond the prefix and the newline.
    EXPECT_EQ(o.err.rfind("kivrel: HD textures: ", 0), 0u) << o.err;
    EXPECT_GT(o.err.size(), std::string("kivrel: HD textures: \n").size()) << o.err;
    EXPECT_EQ(o.out, "");
}

}  // namespace KV_TEST_FILE

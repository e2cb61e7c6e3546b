// The plug-in audit: which manifests it reads at any depth, what it counts as declared, and the
// registered plug-ins no manifest declares.
#include <gtest/gtest.h>

#include "manifest_fixture.h"
#include "mods/mod_plugin_audit.h"
#include "mods/mod_plugin_registry.h"

using namespace KivrelV4;

namespace KV_TEST_FILE {

// The audit looks only at what is registered, so the callback has nothing to do.
void activate() {}

// The plug-in entry names a feature, so the text declares feature f along with it.
std::string with_plugin(const std::string& id)
{
    return "[[feature]]\nid = \"f\"\nname = \"F\"\n[[plugin]]\nfeature = \"f\"\nid = \"" + id + "\"\n";
}

// The registry is emptied on both sides of each test, so undeclared can list only ids the test
// itself registered.
class ModPluginAuditTest : public testing::Test {
protected:
    void SetUp() override { mod_clear_plugins_for_tests(); }
    void TearDown() override { mod_clear_plugins_for_tests(); }
};

TEST_F(ModPluginAuditTest, NoFolderReadsNothing)
{
    ASSERT_TRUE(mod_register_activation_plugin("kv.orphan", activate));
    // With no folder to read, nothing is declared, so a registered plug-in counts as undeclared;
    // an empty list is no error.
    const ModPluginAudit audit = mod_audit_registered_plugins({});
    EXPECT_EQ(audit.manifests, 0u);
    EXPECT_TRUE(audit.declared.empty());
    EXPECT_TRUE(audit.errors.empty());
    EXPECT_EQ(audit.undeclared, std::vector<std::string>{"kv.orphan"});
}

TEST_F(ModPluginAuditTest, ManifestsAreFoundAtAnyDepthByTheirExactName)
{
    ModsFolder mods;
    mods.put("deep/er/still/manifest.toml", package_text("a", "1.0.0", 11, "", with_plugin("kv.shared")));
    mods.put("b/manifest.toml", package_text("b", "1.0.0", 11, "", with_plugin("kv.shared")));
    // Neither text is valid TOML, so reading either file would add an error to the two expected
    // below.
    mods.put("c/Manifest.toml", "not read");
    mods.put("c/manifest.toml.bak", "not read");
    mods.put("d/manifest.toml", package_text("d", "1.0.0", 11, "", with_plugin("kv.unregistered")));
    // The upper-case id makes this manifest invalid.
    mods.put("bad/manifest.toml", package_text("Bad", "1.0.0", 11, "", with_plugin("kv.bad")));
    ModsFolder other;
    const std::string file = other.put("plain.txt", "x");
    other.put("e/manifest.toml", package_text("e", "1.0.0", 11, "", with_plugin("kv.other")));

    ASSERT_TRUE(mod_register_activation_plugin("kv.shared", activate));
    ASSERT_TRUE(mod_register_vblank_plugin("kv.orphan", activate));
    ASSERT_TRUE(mod_register_function_override_marker("kv.marker"));
    const ModPluginAudit audit = mod_audit_registered_plugins({file, mods.path(), other.path()});
    // Counted are a, b, d and e; the manifest with the bad id is left out, and its kv.bad is not
    // declared either.
    EXPECT_EQ(audit.manifests, 4u);
    // kv.shared appears once though two manifests name it, and kv.unregistered is listed though
    // nothing registered it.
    EXPECT_EQ(audit.declared, (std::vector<std::string>{"kv.other", "kv.shared", "kv.unregistered"}));
    EXPECT_EQ(audit.undeclared, std::vector<std::string>{"kv.orphan"})
        << "a plug-in with only an override marker is never listed";
    ASSERT_EQ(audit.errors.size(), 2u);
    // The plain file is reported and the audit goes on to the folders after it.
    EXPECT_EQ(audit.errors[0], file + ": not a directory");
    EXPECT_EQ(audit.errors[1], mods.path() + "/bad/manifest.toml: invalid package id");
}

}  // namespace KV_TEST_FILE

// The whole boot in lockstep: from the reset vector through the kernel's set-up, the shell and the boot
// sequence reading a test disc with the project's CD-ROM controller, to the first instruction of the
// disc's program, once compiled and once with the interpreter fetching from the ROM, the two runs agreeing
// at every interrupt check, store and row entered and at the end. The boot shell runs as it does for a
// user: its intro, the disc accepted by its own drive driver, and the return four seconds later.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "disc_rows.h"
#include "support/bios_lockstep.h"
#include "support/disc_fixture.h"
#include "support/guest_image.h"

namespace KV_TEST_FILE {

using namespace disc_rows;
constexpr u64 kBudget = 2000000000;

TEST(BootLockstep, ABootFromTheResetVectorToTheDiscsProgramAgreesWithTheInterpreter)
{
    GuestImage g;
    std::string error;
    ASSERT_TRUE(guest_image_load("boot_exe", &g, &error)) << error;
    std::vector<u8> text = g.bytes;
    text.resize((text.size() + 2047) / 2048 * 2048);  // the drive reads whole sectors
    disc_fixture::ListedTree tree;
    tree.files = {
        {"SYSTEM.CNF", bytes_of("BOOT = cdrom:\\BOOT.EXE;1\r\nTCB = 4\r\nEVENT = 16\r\nSTACK = 801FFF00\r\n")},
        {"BOOT.EXE", exe(g.symbol("_start"), g.base, text)}};
    const std::vector<u8> iso = disc_fixture::build_listed_iso(tree);
    const u32 entry = g.symbol("_start");
    expect_lockstep([&](BiosMachine& m) {
        const std::string path = m.dir.file("boot.iso");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(iso.data()), iso.size());
        cdrom_init(path.c_str());
        m.stop_at(entry);
        ASSERT_TRUE(m.run_from(0xBFC00000, kBudget));
        EXPECT_EQ(m.calls(entry).size(), 1u) << "the program's first instruction reached";
    });
}

}  // namespace KV_TEST_FILE

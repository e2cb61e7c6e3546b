/*
 * Takes the process-wide registry of BIOS back ends through its states in order: seeded with the
 * bundled one, joined by one that matches the loaded ROM, then filled to its limit. Activation
 * looks for a back end whose image facts match the ROM in memory, so the same call fails before
 * the registration and succeeds after it. Entries are never removed, so each count relies on all
 * the registrations before it.
 */
#include <gtest/gtest.h>

#include "core/crc32.h"
#include "core/memory.h"
#include "execution/bios_registry.h"
#include "psx_memory_map.h"
#include "support/machine.h"

namespace {

// The registry only grows during a process, so its cases run in one order in one test.
TEST(BiosRegistry, ActivationThenRegistrationLimits)
{
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1) << "seeded with the compiled back end";
    EXPECT_EQ(psx_bios_has_selectable(), 0) << "nothing but the image that ships with the game";

    TempDir dir;
    CPUState cpu;
    test_machine_boot(&cpu, dir);
    // Static, because the registry keeps the pointers it is given and later lookups return them.
    static PsxBiosImage image = {};
    image.size = 0x80000;
    image.image_id = "MATCH";
    // The CRC and word sum are taken from the ROM the test machine loaded, so this back end
    // matches whatever image that is.
    image.crc32 = crc32_compute(bios_rom, PSX_BIOS_ROM_SIZE);
    image.image_wordsum = memory_get_bios_checksum();
    static PsxBiosBackend backend = {&image, nullptr, nullptr, nullptr, 0, nullptr, 0};

    testing::internal::CaptureStdout();
    EXPECT_EQ(psx_bios_activate_for_loaded_rom(), nullptr) << "no back end was compiled from this image";
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("matches no compiled back end"), std::string::npos) << said;
    EXPECT_EQ(psx_bios_active, nullptr);
    EXPECT_EQ(psx_bios_image.crc32, image.crc32) << "the loaded image's facts are still known";

    ASSERT_EQ(psx_bios_register(&backend), 1);
    EXPECT_EQ(psx_bios_activate_for_loaded_rom(), &backend);
    EXPECT_EQ(psx_bios_active, &backend);
    EXPECT_STREQ(psx_bios_image.image_id, "MATCH");

    // Registration: each back end once, at most eight.
    const PsxBiosBackend* bundled = psx_bios_find("VIDEDOZU");
    ASSERT_NE(bundled, nullptr);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 2) << "the compiled one and the one above";
    EXPECT_EQ(psx_bios_bundled(), bundled);
    EXPECT_EQ(psx_bios_has_selectable(), 1) << "the one above is not the bundled image";
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_register(nullptr), 0);

    // Eight are prepared but only seven offered. The bundled back end, the matching one and
    // modules 0 to 5 fill the eight slots, so module 6 is the ninth.
    static PsxBiosImage images[8];
    static PsxBiosBackend modules[8];
    for (int i = 0; i < 8; i++) {
        images[i] = {};
        images[i].image_id = "MODULE";
        modules[i] = {};
        modules[i].image = &images[i];
    }
    EXPECT_EQ(psx_bios_register(&modules[0]), 1);
    // A repeat succeeds without taking a slot, so the count below stays at 3.
    EXPECT_EQ(psx_bios_register(&modules[0]), 1) << "the same back end again";
    EXPECT_EQ(psx_bios_registry_seeded_count(), 3);
    for (int i = 1; i < 6; i++)
        EXPECT_EQ(psx_bios_register(&modules[i]), 1);
    EXPECT_EQ(psx_bios_register(&modules[6]), 0) << "the ninth is refused";
}

}  // namespace

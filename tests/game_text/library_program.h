// A guest program that works the GPU through the boot program's library, run as a function until it calls the
// data word 0x801DE1C0, where the run stops; on the software renderer over VRAM cleared to 0. What the library
// reaches of the interrupt environment (its start-up, the mask swap, the DMA callback setter), the VSync count, the
// kernel hand-over of the driver table and the reset's report are rows.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/game_machine.h"
#include "support/gpu_scene.h"
#include "support/guest_image.h"

inline void run_library_program(GameMachine& m, const char* name, GuestImage& program)
{
    std::string error;
    ASSERT_TRUE(guest_image_load(name, &program, &error)) << error;
    for (u32 a : {0x801DC5A8u, 0x801DC724u, 0x801DC608u, 0x801D75C0u, 0x801D2464u, 0x801DC3B4u})
        m.replace(a);
    m.stop_at(0x801DE1C0);
    gpu_scene_reset();
    guest_image_place_in_ram(program);
    guest_image_mark_as_code(program);
    m.cpu.gpr[29] = BiosMachine::kStack;
    m.run_from(program.symbol("_start"), 20000000);
    EXPECT_EQ(m.calls(0x801DE1C0).size(), 1u) << "the program's end";
}

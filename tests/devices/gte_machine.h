// A CPU context with only its GTE in use, and short forms of the register moves the tests make.
#pragma once

#include <array>

#include "devices/gte.h"
#include "devices/gte_commands.h"
#include "psx_cpu.h"

struct GteMachine {
    CPUState cpu{};

    void data(u8 reg, u32 value) { gte_write_data(&cpu, reg, value); }
    void ctrl(u8 reg, u32 value) { gte_write_ctrl(&cpu, reg, value); }
    u32 data(u8 reg) { return gte_read_data(&cpu, reg); }
    u32 ctrl(u8 reg) { return gte_read_ctrl(&cpu, reg); }
    i32 sdata(u8 reg) { return static_cast<i32>(data(reg)); }

    // Runs one command word and returns FLAG.
    u32 run(u32 command)
    {
        gte_execute(&cpu, command);
        return ctrl(GTE_FLAG);
    }

    static u32 halves(s16 lo, s16 hi) { return static_cast<u16>(lo) | static_cast<u32>(static_cast<u16>(hi)) << 16; }

    // A matrix from its first control register (RT11RT12, L11L12 or LR1LR2), row by row.
    void matrix(u8 first, const std::array<s16, 9>& m)
    {
        for (u8 k = 0; k < 4; ++k)
            ctrl(first + k, halves(m[2 * k], m[2 * k + 1]));
        ctrl(first + 4, static_cast<u16>(m[8]));
    }
    void triple(u8 first, i32 a, i32 b, i32 c)
    {
        ctrl(first, static_cast<u32>(a));
        ctrl(first + 1, static_cast<u32>(b));
        ctrl(first + 2, static_cast<u32>(c));
    }
    void vertex(u8 n, s16 x, s16 y, s16 z)
    {
        data(2 * n, halves(x, y));
        data(2 * n + 1, static_cast<u16>(z));
    }
    void ir(s16 a, s16 b, s16 c)
    {
        data(GTE_IR1, static_cast<u16>(a));
        data(GTE_IR2, static_cast<u16>(b));
        data(GTE_IR3, static_cast<u16>(c));
    }
};

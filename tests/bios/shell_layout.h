// The boot shell laid out for a test of its routines, as the boot sequence lays it out: the shell's
// block copied from ROM 0xBFC0A500 to RAM 0x80030000 and its zero-initialised area cleared, with the
// addresses of the shell's globals that the tests read.
#pragma once

#include <string>
#include <vector>

#include "psx_types.h"
#include "support/bios_machine.h"

struct ShellLayout {
    static constexpr u32 kRam = 0x80030000, kRom = 0xBFC0A500, kBytes = 0x13D44;
    static constexpr u32 kBssEnd = 0x80045088;
    static constexpr u32 kCdState = 0x80043D8C, kCdErrorCount = 0x80044590;
    static constexpr u32 kCosineTable = 0x80044598;
    static constexpr u32 kFieldToggle = 0x80044D98, kBufferToggle = 0x80044D9C;

    // Copies the block from the machine's ROM, clears the zero-initialised area through the bus and
    // resets the GPU.
    static void place(BiosMachine& m);
    // The ROM form of a shell address (the form of its row and its host function).
    static constexpr u32 rom(u32 ram) { return ram - kRam + kRom; }
};

// The shell's routines, the player's words and tables, and the tracker modules the tests build.
namespace shell {

constexpr u32 rom(u32 ram) { return ShellLayout::rom(ram); }

// Routines
constexpr u32 CD_START_SECTOR_DMA = 0x80030C84, CD_RESET = 0x80030D18, CD_SERVICE = 0x80030DB0;
constexpr u32 CD_POLL = 0x80030F10, CD_ON_DATA_READY = 0x80030F84, CD_CHECK_DESCRIPTOR = 0x80031094;
constexpr u32 CD_SEARCH_DIRECTORY = 0x80031260, CD_ON_ERROR = 0x80031388;
constexpr u32 FRAME_SERVICE_CALLBACK = 0x80031DAC;
constexpr u32 MUSIC_START = 0x80032740, MUSIC_TICK_IF_DUE = 0x80032798, MUSIC_STOP = 0x80032874;
constexpr u32 MUSIC_RECUE_POSITION2 = 0x8003288C, MUSIC_ARM_POSITION2 = 0x800328EC;
constexpr u32 MUSIC_CUE_POSITION3 = 0x80032920, MUSIC_CUE_POSITION4 = 0x80032978;
constexpr u32 SOUND_INIT = 0x8003299C, SOUND_VOICE_RESET = 0x80032A14, SOUND_VOICE_VOLUME = 0x80032A50;
constexpr u32 SOUND_WAIT_IDLE = 0x80032A90, MUSIC_SET_TEMPO = 0x80032AC0, MUSIC_TICK_EFFECTS = 0x80032B24;
constexpr u32 SOUND_UPLOAD = 0x80033088, MUSIC_MODULE_CHANNELS = 0x80033124, MUSIC_LOAD_MODULE = 0x80033198;
constexpr u32 MUSIC_LOAD_MODULE_WITH_SAMPLES = 0x80033384, SOUND_RESET = 0x8003338C, MUSIC_TICK = 0x800333C4;
constexpr u32 SHELL_MODULE = 0x80033B6C;

// The CD-ROM driver's words (its state and error count are ShellLayout's)
constexpr u32 CD_BUFFER = 0x80043D90, CD_RETRY = 0x80044594;

// The player's words
constexpr u32 SNAPSHOT_PATTERN = 0x80043D30, SNAPSHOT_POSITION = 0x80043D34, SNAPSHOT_ROW = 0x80043D38;
constexpr u32 CUE_ARMED = 0x80043D3C, MASTER_VOLUME = 0x80043D40, TICK_INTERVAL = 0x80043D44;
constexpr u32 LOOP_COUNTER = 0x80043D4C, LOOP_ROW = 0x80043D50, DELAY = 0x80043D54;
constexpr u32 JUMP_TARGET = 0x80043D58, JUMP_PENDING = 0x80043D5C, BREAK_ROW = 0x80043D60;
constexpr u32 BREAK_PENDING = 0x80043D64, ROW_CELLS = 0x80043D68, TEMPO = 0x80043D6C, TICK = 0x80043D70;
constexpr u32 SPEED = 0x80043D74, ROW = 0x80043D78, PATTERN = 0x80043D7C, POSITION = 0x80043D80;
constexpr u32 LENGTH = 0x80043D84, CHANNELS = 0x80043D88, SAVED_MODE = 0x80044E84, DUE = 0x80044E86;
constexpr u32 CHANNEL_RECORDS = 0x80044E88, ORDER_TABLE = 0x80045008, SAMPLES = 0x8004500C;
constexpr u32 PERIOD_TABLE = 0x800437D4, SINE_TABLE = 0x80043C54;
constexpr u32 record(u32 channel) { return CHANNEL_RECORDS + 16 * channel; }
constexpr u32 voice(u32 n) { return 0x1F801C00 + 16 * n; }

// SPU registers
constexpr u32 SPU_KEY_ON = 0x1F801D88, SPU_CTRL = 0x1F801DAA, SPU_STAT = 0x1F801DAE;

// A tracker module built by a test: 4-byte cells (sample, period, effect, parameter), 64 rows a
// pattern, and samples as raw SPU ADPCM bytes behind the patterns.
struct Cell {
    u32 sample = 0, period = 0, effect = 0, parameter = 0;
};
struct TestModule {
    std::string signature = "HIT4";
    u32 channels = 4;
    std::vector<u8> order = {0};
    std::vector<std::vector<std::vector<Cell>>> patterns;  // [pattern][row][channel]
    struct Sample {
        std::vector<u8> data;
        u8 finetune = 0, volume = 64;
    };
    std::vector<Sample> samples;

    // An empty pattern more; returns its number.
    u32 add_pattern();
    Cell& at(u32 pattern, u32 row, u32 channel) { return patterns[pattern][row][channel]; }
    std::vector<u8> bytes() const;
};

// `module` at `address`, through the bus.
void write_module(const TestModule& module, u32 address);
// The boot shell in RAM and `module` at `address`.
void place_module(BiosMachine& m, const TestModule& module, u32 address);
// A halfword of guest memory.
u32 read16(BiosMachine& m, u32 address);

}  // namespace shell

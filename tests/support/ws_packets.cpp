/*
 * Prepares the console, the guest RAM and the GP0 globals that widescreen tests read, with node
 * addresses from the second step serving as input to the third.
 */
#include "support/ws_packets.h"

#include "gpu/gp0.h"
#include "psx_memory_map.h"
#include "support/widescreen_reset.h"

void ws_test_console(GpuPorts& gpu, const u64* frame)
{
    gpu.boot();
    widescreen_reset(frame);
    show_test_display(gpu, false);
    // Corners are inclusive: x 319 and y 239 give 320 by 240.
    gpu.gp0({0xE3000000, 0xE4000000 | 239u << 10 | 319u});
}

std::vector<u32> ws_place_nodes(u32 base, const std::vector<WsCommand>& nodes)
{
    std::vector<u32> addresses;
    u32 at = base;
    for (const WsCommand& n : nodes) {
        addresses.push_back(at);
        // One header word plus the command: three words at 0x1000 put the next node at 0x1010.
        at += 4 + 4 * static_cast<u32>(n.size());
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        const u32 next = i + 1 < nodes.size() ? addresses[i + 1] & 0xFFFFFF : 0xFFFFFF;
        psx_store_le32(ram + (addresses[i] & g_psx_ram_mask), static_cast<u32>(nodes[i].size()) << 24 | next);
        for (size_t k = 0; k < nodes[i].size(); ++k)
            psx_store_le32(ram + ((addresses[i] + 4 + 4 * static_cast<u32>(k)) & g_psx_ram_mask), nodes[i][k]);
    }
    return addresses;
}

void ws_executing(u32 node, const WsCommand& command)
{
    // At most 16 words are copied, though the count below keeps the full size.
    for (size_t i = 0; i < command.size() && i < 16; ++i)
        gp0_cmd_buf[i] = command[i];
    gp0_cmd_source_addr = node + 4;
    gp0_words_needed = static_cast<i32>(command.size());
}

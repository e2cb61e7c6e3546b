// What the devices ask of the devices above them (the drive, the SPU and, for DMA channel 2, the GPU): the
// words DMA channels 3 and 4 move, the drive's sector state the transfer history notes, and the SPU's
// control word the sample events follow. The drive and the SPU fill their ports as the program loads, so
// the devices name neither. An empty port answers as an absent device: nothing ready, words of 0, words
// written to it dropped.
#pragma once

#include "psx_types.h"

// The drive's sector as a channel 3 transfer finds it, for the transfer history.
struct DmaCdromSector {
    i32 lba;
    i32 size;  // the data FIFO's count, or the last sector's size while the FIFO is empty
    i32 read_pos;
    i32 data_available;
    u8 mode;  // the last sector's mode, or the mode register while none was read
};

struct DmaCdromPort {
    int (*ready)();         // a word can be read
    u32 (*read)();          // the next word of the sector
    u32 (*sector_words)();  // the words of a sector, for a block count of 0
    i32 (*setloc_lba)();    // the LBA of the last Setloc, for the transfer log
    void (*sector)(DmaCdromSector* out);
};

struct DmaSpuPort {
    u32 (*write)(u32 word);                 // a word for sound RAM
    u32 (*read)();                          // a word of sound RAM
    u32 (*ctrl)();                          // SPUCNT: bit 6 enables the sample boundaries' pumps
    void (*trace)(u16 kind, u32 a, u32 b);  // the audio trace's record of a transfer
};

// The GPU as DMA channel 2, its list walk, the GTE, PGXP and the interrupt controller ask it, with the
// widescreen steps' notes (the widescreen machinery builds into the GPU's library). Its slots always hold a
// function (the empty ones do nothing and answer 0), so the hot ones are called without a test.
struct GpuPort {
    void (*gp0_source)(u32 guest_address);  // where the next GP0 word comes from
    void (*gp0_write)(u32 word);
    u32 (*gpuread)();
    void (*list_node)(u32 node_address, u32 word_count);  // a list node starts
    void (*list_begin)();
    void (*list_end)();
    void (*list_prepass)(u32 head);
    void (*list_restore_rank)(i32 rank);
    void (*list_header_seen)(u32 address, u32 header);
    void (*list_node_seen)(u32 address, u32 word_count);
    void (*vblank_tick)();  // the timers' VBlank is the GPU's tick
    void (*note_gte_project)(int vertices);
    void (*note_gte_sxy)(int x, int y);
    int (*present_native_43)();  // the widescreen present shows the native 4:3 picture
    int (*precise_nclip_enabled)();
    int (*render_projective_enabled)();
    void (*pgxp_rederive_enable)();
    void (*texture_correction_set)(int on);
};

struct DevicePorts {
    DmaCdromPort cdrom;
    DmaSpuPort spu;
    GpuPort gpu;
};
extern DevicePorts g_device_ports;

inline int device_port_cdrom_ready() { return g_device_ports.cdrom.ready ? g_device_ports.cdrom.ready() : 0; }
inline u32 device_port_cdrom_read() { return g_device_ports.cdrom.read ? g_device_ports.cdrom.read() : 0; }
inline u32 device_port_cdrom_sector_words()
{
    return g_device_ports.cdrom.sector_words ? g_device_ports.cdrom.sector_words() : 0;
}
inline i32 device_port_cdrom_setloc_lba()
{
    return g_device_ports.cdrom.setloc_lba ? g_device_ports.cdrom.setloc_lba() : 0;
}
inline void device_port_cdrom_sector(DmaCdromSector* out)
{
    *out = {};
    if (g_device_ports.cdrom.sector)
        g_device_ports.cdrom.sector(out);
}
inline void device_port_spu_write(u32 word)
{
    if (g_device_ports.spu.write)
        g_device_ports.spu.write(word);
}
inline u32 device_port_spu_read() { return g_device_ports.spu.read ? g_device_ports.spu.read() : 0; }
inline u32 device_port_spu_ctrl() { return g_device_ports.spu.ctrl ? g_device_ports.spu.ctrl() : 0; }
inline void device_port_spu_trace(u16 kind, u32 a, u32 b)
{
    if (g_device_ports.spu.trace)
        g_device_ports.spu.trace(kind, a, b);
}

#include "core/data_shards.h"

// Stand-in until shard recording lands: recording never starts, so the notes are never called.
int g_ds_recording = 0;

void ds_note_read(u32, u32) {}
void ds_note_write(u32, u32) {}
void ds_note_dma_write() {}

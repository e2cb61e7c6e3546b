// The host services the interrupt check polls at its safe points, as one table that the front end and
// start-up fill when the session is built. At every safe point the polls run in the table's order: save
// states, the netplay snapshot, the self-check, rewind; a save-state or rewind load does not return. An
// empty slot does nothing and answers 0, so a console without the PC side runs headless.
#pragma once

#include "core/interrupt_state.h"
#include "psx_types.h"

struct CPUState;

struct PsxHostPolls {
    void (*savestate)(CPUState* cpu, u32 resume_pc);
    void (*netplay_snapshot)(CPUState* cpu, u32 resume_pc);
    void (*selfcheck)(CPUState* cpu, u32 resume_pc);
    void (*rewind)(CPUState* cpu, u32 resume_pc);
    i32 (*selfcheck_enabled)();  // the self-check replays guest windows, so restores stay on one thread
};

// Replaces the table (null empties it).
void psx_host_polls_set(const PsxHostPolls* polls);
const PsxHostPolls& psx_host_polls();

// Calls through the table.
void host_poll_savestate(CPUState* cpu, u32 resume_pc);
// The four polls in their order.
void host_poll_safe_point(CPUState* cpu, u32 resume_pc);
i32 host_poll_selfcheck_enabled();

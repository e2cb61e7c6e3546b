// What the console asks of a netplay session, as one table that start-up fills when the session is built.
// An empty slot answers 0: no session runs, which is what a console without the PC side sees.
#pragma once

#include "psx_types.h"

struct CPUState;

struct PsxNetplayQueries {
    int (*active)();
    u32 (*sticky_bb_pc)();  // the guest location a rollback presents at, when the interrupt check has none
    // A resume PC for a guest dispatch that ended with nothing pending; non-zero with *pc set to resume.
    i32 (*recover_null_pc)(CPUState* cpu, u32* pc);
    int (*is_resimulating)();
    u32 (*sim_tick)();
    int (*cd_bisect_active)();  // the drive logs every command for a rollback investigation
};

// Replaces the table (null empties it).
void psx_netplay_queries_set(const PsxNetplayQueries* queries);
const PsxNetplayQueries& psx_netplay_queries();

// Calls through the table.
int netplay_query_active();
u32 netplay_query_sticky_bb_pc();
i32 netplay_query_recover_null_pc(CPUState* cpu, u32* pc);
int netplay_query_is_resimulating();
u32 netplay_query_sim_tick();
int netplay_query_cd_bisect_active();

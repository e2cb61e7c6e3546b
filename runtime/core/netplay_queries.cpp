/*
 * Keeps one table of optional session callbacks and forwards each query to its slot.
 */
#include "core/netplay_queries.h"

static PsxNetplayQueries s_queries{};

// The table is copied, so the caller's struct need not outlive the call.
void psx_netplay_queries_set(const PsxNetplayQueries* queries) { s_queries = queries ? *queries : PsxNetplayQueries{}; }

const PsxNetplayQueries& psx_netplay_queries() { return s_queries; }

int netplay_query_active() { return s_queries.active ? s_queries.active() : 0; }

u32 netplay_query_sticky_bb_pc() { return s_queries.sticky_bb_pc ? s_queries.sticky_bb_pc() : 0; }

// With the slot empty *pc is not written, so read it only after a non-zero answer.
i32 netplay_query_recover_null_pc(CPUState* cpu, u32* pc)
{
    return s_queries.recover_null_pc ? s_queries.recover_null_pc(cpu, pc) : 0;
}

int netplay_query_is_resimulating() { return s_queries.is_resimulating ? s_queries.is_resimulating() : 0; }
u32 netplay_query_sim_tick() { return s_queries.sim_tick ? s_queries.sim_tick() : 0; }
int netplay_query_cd_bisect_active() { return s_queries.cd_bisect_active ? s_queries.cd_bisect_active() : 0; }

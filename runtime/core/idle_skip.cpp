/*
 * Stores the host writer, store-tracker cells and store-counter sites handed over by the start-up,
 * while the check hook and the tracking reset do nothing.
 */
#include "core/idle_skip.h"

// Stand-in until idle skipping lands: the start-up's switches and sites are kept, but no loop is ever
// skipped yet.
int g_idle_skip_enabled = -1;
int g_idle_skip_ext = 0;

namespace {
constexpr int kMaxStoreCounterSites = 16;
void (*s_host_writer)(u32, u32) = nullptr;
// Fallback targets that keep the three tracker pointers from ever being null.
int s_dummy_tracking = 0;
u32 s_dummy_address = 0, s_dummy_value = 0;
int* s_tracking = &s_dummy_tracking;
u32* s_last_address = &s_dummy_address;
u32* s_last_value = &s_dummy_value;
u32 s_sites[kMaxStoreCounterSites];
int s_site_count = 0;
}  // namespace

int psx_idle_skip_is_enabled()
{
    // The first query turns an undecided -1 into 0; a value set earlier is returned unchanged.
    if (g_idle_skip_enabled < 0)
        g_idle_skip_enabled = 0;
    return g_idle_skip_enabled;
}

void psx_idle_note_check(CPUState*, u32) {}
void psx_idle_skip_reset_tracking() {}

void psx_idle_skip_set_host_writer(void (*writer)(u32, u32)) { s_host_writer = writer; }

void psx_idle_skip_set_store_tracker(int* tracking, u32* last_address, u32* last_value)
{
    // Each cell falls back on its own, so one null leaves the other two in use.
    s_tracking = tracking ? tracking : &s_dummy_tracking;
    s_last_address = last_address ? last_address : &s_dummy_address;
    s_last_value = last_value ? last_value : &s_dummy_value;
}

void psx_idle_skip_set_store_counter_sites(const u32* addresses, int count)
{
    // Each call replaces the whole list: null or a negative count empties it, and a count of 20
    // keeps the first 16.
    s_site_count = 0;
    if (!addresses || count < 0)
        return;
    for (int i = 0; i < count && i < kMaxStoreCounterSites; i++)
        s_sites[s_site_count++] = addresses[i];
}

int psx_idle_skip_store_counter_site_count() { return s_site_count; }

#include "devices/gte_precision.h"

// Stand-in until precision scopes and frame-generation sources land: there are no shadows or
// correction cells to drop, and the source table never exists, so no projection is noted.
void gte_precision_timeline_invalidate() {}

void fgsrc_note(const Kivrel::GTE::GTEState&, u32, u32, const s16*) {}

int (*g_gte_precision_load_word_standin)(u32, u32, float*, float*, float*) = nullptr;

int gte_precision_load_word(u32 address, u32 word, float* x, float* y, float* z)
{
    return g_gte_precision_load_word_standin ? g_gte_precision_load_word_standin(address, word, x, y, z) : 0;
}

void gte_fg_source_tracking_set(int) {}
int gte_fg_source_lookup(u32, GteFgSource*) { return 0; }

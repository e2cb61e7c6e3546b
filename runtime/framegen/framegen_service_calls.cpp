/*
 * Fills the service table with do-nothing routines, so that a call through a slot works before
 * start-up has installed the others' routines.
 */
#include "framegen/framegen_service_calls.h"

namespace {
void no_nesting(int* depth, u32* inprogress)
{
    // Either pointer may be null; the ones given read as no nesting.
    if (depth)
        *depth = 0;
    if (inprogress)
        *inprogress = 0;
}
void no_set_nesting(int, u32) {}
u16 no_read_half(u32) { return 0; }
u32 no_read_word(u32) { return 0; }
void no_write_half(u32, u16) {}
void no_write_word(u32, u32) {}
}  // namespace

FramegenServiceCalls g_framegen_service_calls = {no_nesting,   no_set_nesting, no_read_half,
                                                 no_read_word, no_write_half,  no_write_word};

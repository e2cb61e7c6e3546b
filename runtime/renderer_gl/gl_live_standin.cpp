// Stand-in until the renderer measures its presents: every total of the host ledger is zero.
#include "renderer_gl/gl_live.h"

void gl_renderer_host_ledger(u64 out[6])
{
    for (int i = 0; i < 6; i++)
        out[i] = 0;
}

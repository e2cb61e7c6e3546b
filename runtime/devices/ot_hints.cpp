#include "devices/ot_hints.h"

static u32 s_wood_batch_ot = 0;
static u32 s_wood_batch_ot_code = 0;
static u32 s_wood_batch_ot_glow = 0;
static u32 s_wood_batch_ot_box = 0;
static u32 s_sibling_ot_hint = 0;

static bool accepted(u32 address) { return (address & ~0x7FFCu) == 0x800F0000u; }

void psx_zelq_note_wood_batch_ot(u32 address)
{
    if (accepted(address))
        s_wood_batch_ot = address;
}

void psx_zelq_note_wood_batch_ot_tagged(u32 address, u32 tag)
{
    if (!accepted(address))
        return;
    s_wood_batch_ot = address;
    if (tag == 0x45444F43u)
        s_wood_batch_ot_code = address;
    else if (tag == 0x574F4C47u)
        s_wood_batch_ot_glow = address;
    else if (tag == 0x5F584F42u)
        s_wood_batch_ot_box = address;
}

u32 psx_zelq_wood_batch_ot()
{
    if (s_wood_batch_ot_code)
        return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow)
        return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box)
        return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

void psx_zelq_note_sibling_ot_hint(u32 address)
{
    if (accepted(address))
        s_sibling_ot_hint = address;
}

u32 psx_zelq_sibling_ot_hint() { return s_sibling_ot_hint; }

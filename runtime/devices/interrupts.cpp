#include "devices/interrupts.h"

#include "psx_memory_map.h"

static u32* s_cause_ptr = nullptr;

void psx_irq_refresh_cause_ip2()
{
    if (!s_cause_ptr)
        return;
    if (i_stat & i_mask & 0x7FF)
        *s_cause_ptr |= 1u << 10;
    else
        *s_cause_ptr &= ~(1u << 10);
}

void psx_irq_set_cause_ptr(u32* cause)
{
    s_cause_ptr = cause;
    if (cause)
        psx_irq_refresh_cause_ip2();
}

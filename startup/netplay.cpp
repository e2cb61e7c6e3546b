/*
 * Answers each netplay query with zero, while the one working function carries a sampled pad's
 * buttons, axes and type into slot 0 of the serial port.
 */
#include "startup/netplay.h"

#include "devices/pads.h"

i32 psx_netplay_active() { return 0; }
i32 psx_netplay_is_host() { return 0; }
i32 psx_netplay_request_save(i32) { return 0; }
i32 psx_netplay_request_load(i32) { return 0; }
i32 psx_netplay_is_resimulating() { return 0; }
void psx_netplay_poll_snap(CPUState*, u32) {}
i32 psx_netplay_rb_recover_null_pc(CPUState*, u32*) { return 0; }
u32 psx_netplay_rb_sticky_bb_pc() { return 0; }

void psx_pad_apply_to_sio(i32 port, const PsxNetPad* pad)
{
    if (port != 0 || !pad)
        return;
    if (sio_pad_on_multitap(0) && !sio_get_multitap_analog())
        sio_set_pad_config_capable(0, 0);
    sio_set_pad_state_slot(0, pad->buttons);
    if (pad->type == PAD_NEGCON) {
        // A neGcon's record holds twist, L, I and II; the twist travels as the first stick byte.
        sio_set_pad_sticks(0, pad->analog[0], 0x80, 0x80, 0x80);
        // The call takes I, II, then L, hence the indices 2, 3, 1.
        sio_set_pad_negcon(0, pad->analog[2], pad->analog[3], pad->analog[1]);
    } else {
        sio_set_pad_sticks(0, pad->analog[0], pad->analog[1], pad->analog[2], pad->analog[3]);
        // Zeroes replace what an earlier neGcon record may have left.
        sio_set_pad_negcon(0, 0, 0, 0);
    }
    // The type is a raw byte, so a value above PAD_NEGCON is requested as digital.
    sio_request_pad_type(0, pad->type > PAD_NEGCON ? PAD_DIGITAL : pad->type);
}

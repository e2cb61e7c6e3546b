// The serial port's pad 1 as the host front end drives it: button word, sticks, pad type, connection and
// configuration capability, and what the game last sent to the pad's motors.
#pragma once

#include "psx_types.h"

void sio_set_pad_state_slot(int slot, u16 buttons);  // slot 0 only; active low
void sio_set_pad_sticks(int port, u8 lx, u8 ly, u8 rx, u8 ry);
// Presents the type at once (0 digital, 1 analog, 2 JogCon, 3 neGcon; above 3 counts as 0).
void sio_set_pad_type(int port, u32 type, u8 lx, u8 ly, u8 rx, u8 ry);
// Asks for a type that takes effect at the next pad transaction.
void sio_request_pad_type(int port, unsigned type);
void sio_set_pad_connected(int port, bool connected);
void sio_set_pad_config_capable(int port, int capable);

int sio_get_pad_analog(int slot);                // the type port 0's pad presents now
u16 sio_get_pad_buttons_slot(unsigned slot);     // 0xFFFF for any slot but 0
void sio_get_pad_sticks(int slot, u8* out);      // left X, left Y, right X, right Y; 128 each but slot 0
int sio_get_pad_connected(int slot);
// The game's last JogCon motor command and strength for a connected JogCon on port 0 (both 0 otherwise);
// the result is the command.
u8 sio_get_pad_jogcon_motor(int port, u8* command, u8* strength);
int sio_pad_on_multitap(int slot);
int sio_get_multitap_analog();

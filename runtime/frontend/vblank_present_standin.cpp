// Stand-in until the VBlank host pump lands: see vblank_present_standin.h.
#include "frontend/vblank_present_standin.h"

#include "frontend/audio_output.h"

void sdl_vblank_present() { sdl_audio_pump(false); }
void present_session_reset() {}
void sync_guest_cadence_to_video_standard() {}

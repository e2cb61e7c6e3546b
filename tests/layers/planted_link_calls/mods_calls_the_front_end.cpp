// Planted by the link test into a copy of the mods' library: a service calling the host pump above it.
void sdl_vblank_present();

void planted_mods_call() { sdl_vblank_present(); }

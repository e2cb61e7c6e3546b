// Planted by the link test into a copy of the mods' library: one service calling another by name. The mods'
// row names the HD-texture header for its records, so only the rule that no service calls another refuses it.
extern "C" void gpu_hd_textures_shutdown();

void planted_mods_texture_call() { gpu_hd_textures_shutdown(); }

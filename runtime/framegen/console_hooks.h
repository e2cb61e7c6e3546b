// Frame generation as the console reaches it: render passes, the GPU timeline, present telemetry and the
// Vulkan back end.
#pragma once

// Fills frame generation's group of the console's service table (core/service_framegen.h) and gives the GPU
// the Vulkan back end's table (gpu/gr_backend.h). Start-up calls it before the guest runs.
void framegen_register_console_hooks();

// The Vulkan renderer's entry points. The Vulkan back end is an empty interface in this system.
#pragma once

#include "gpu/gr_backend.h"

const GrBackend* vk_backend_get();  // always null: no Vulkan table exists

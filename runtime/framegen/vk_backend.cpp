#include "framegen/vk_backend.h"

const GrBackend* vk_backend_get() { return nullptr; }

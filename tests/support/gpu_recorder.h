// A recording renderer back end for GPU command tests: every state change, draw and transfer the GPU
// hands the renderer is logged as one line "name(arg, arg, ...)" in call order, then forwarded to the
// software renderer, so VRAM shows the result as well. Reads and queries are forwarded unlogged.
#pragma once

#include <string>
#include <vector>

#include "gpu/gr_backend.h"

extern const GrBackend RECORDING_BACKEND;

// Makes the recorder the active table (the GPU must be reset afterwards to bind it to VRAM) and
// clears the log; gpu_recorder_remove puts the software table back.
void gpu_recorder_install();
void gpu_recorder_remove();

// The calls logged since the last clear, and only those whose name begins with one of the prefixes.
const std::vector<std::string>& gpu_recorded();
std::vector<std::string> gpu_recorded(const std::vector<std::string>& prefixes);
void gpu_recorder_clear();

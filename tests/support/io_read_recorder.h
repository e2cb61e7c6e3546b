// Every I/O register read between a start and a stop passes through a recorder, which takes the read
// trace's slot of the console's service table (core/service_debug.h) meanwhile, so that a test can see
// which registers guest code polls and in what order.
#pragma once

#include <utility>
#include <vector>

#include "psx_types.h"

struct IoRead {
    u32 address;  // physical
    u32 value;
    u32 size;  // 1, 2 or 4
    bool operator==(const IoRead& o) const { return address == o.address && value == o.value && size == o.size; }
};

// Starts a fresh record, kept until the next stop.
void io_read_recorder_start();
std::vector<IoRead> io_read_recorder_stop();
// The addresses alone.
std::vector<u32> io_read_addresses(const std::vector<IoRead>& reads);

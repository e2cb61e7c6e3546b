#include "devices/device_ports.h"

namespace {

void no_address(u32) {}
void no_word(u32) {}
u32 no_read() { return 0; }
void no_pair(u32, u32) {}
void no_call() {}
void no_rank(i32) {}
void no_count(int) {}
void no_point(int, int) {}
int no_answer() { return 0; }

}  // namespace

// Constant-initialised, so that a device filling its port as the program loads finds the table ready.
DevicePorts g_device_ports = {{},
                              {},
                              {no_address, no_word, no_read, no_pair, no_call, no_call, no_address, no_rank, no_pair,
                               no_pair, no_call, no_count, no_point, no_answer, no_answer, no_answer, no_call,
                               no_count}};

#include "devices/device_ports.h"

DevicePorts g_device_ports = {};

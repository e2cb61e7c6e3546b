// A device inspection request from the fuzzer: the first byte picks a command of the device tables, the
// rest are the request's arguments, run as the server runs a row once the token is checked. The clamps,
// the ring windows, the card and sound RAM offsets and the dump names must hold for any value.
#include <vector>

#include "debug_commands/cmd_tables.h"
#include "fuzz_command_row.h"

namespace KV_TEST_FILE {

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static std::vector<const DebugCommand*> rows;
    fuzz_run_command_row(
        &rows,
        {cmd_device_commands(), cmd_cdrom_commands(), cmd_sio_commands(), cmd_audio_commands(), cmd_guest_commands()},
        data, size);
    return 0;
}

}  // namespace KV_TEST_FILE

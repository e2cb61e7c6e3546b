// An exception escape raised on another fiber waits for the fiber that owns the exception state.
#pragma once

// On the owner fiber with an escape pending: clears it and takes it (does not return). Otherwise nothing.
void psx_exception_take_pending_escape();

// A new, empty memory card for the launcher's card slots: the card image the console's card files use,
// created only where nothing is yet.
#pragma once

// 0 when a complete formatted card was written to a new file at `path`; -1 for a missing or empty path,
// something already at the path (left untouched), a missing folder or a failed write. A write that fails
// part way leaves no file behind, so the user's retry can create it.
int trenloui_memcard_format_file(const char* path);

// The roster of a multi-disc game as the drive keeps it: the discs' paths and the 1-based number of the
// mounted one.
// Stand-in until the disc tray lands: the roster is kept, and nothing switches discs.
#pragma once

void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
// The path of roster entry `index` (1-based); null outside 1..count.
const char* cdrom_disc_roster_path(int index);
// The mounted disc's roster number; 0 without a roster.
int cdrom_disc_selected();

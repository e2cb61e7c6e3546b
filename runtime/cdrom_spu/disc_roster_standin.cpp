// Stand-in until the disc tray lands: see disc_roster_standin.h.
#include "cdrom_spu/disc_roster_standin.h"

#include <string>
#include <vector>

static std::vector<std::string> s_roster;
static int s_selected = 0;

void cdrom_disc_roster_set(const char* const* paths, int count, int selected)
{
    s_roster.clear();
    // A null entry is kept as an empty string, so the discs after it keep their numbers: {"a",
    // null, "c"} leaves "c" as disc 3.
    for (int i = 0; paths && i < count; i++)
        s_roster.emplace_back(paths[i] ? paths[i] : "");
    s_selected = s_roster.empty() ? 0 : selected;
}

const char* cdrom_disc_roster_path(int index)
{
    if (index < 1 || static_cast<size_t>(index) > s_roster.size())
        return nullptr;
    // The pointer belongs to the roster; the next cdrom_disc_roster_set invalidates it.
    return s_roster[static_cast<size_t>(index - 1)].c_str();
}

int cdrom_disc_selected() { return s_selected; }

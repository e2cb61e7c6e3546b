/*
 * Holds the shared disc expectations and looks up the serial for one disc by its file stem.
 */
#include "config/disc_expectations.h"

#include "disc/disc_text.h"

namespace fs = std::filesystem;

namespace {
template <typename Map>
Map empty_map()
{
    Map map;
    map.max_load_factor(1.0f);
    return map;
}
}  // namespace

std::unordered_map<std::string, std::string> g_disc_serials = empty_map<std::unordered_map<std::string, std::string>>();
std::unordered_map<std::string, std::string> g_disc_netplay_fps =
    empty_map<std::unordered_map<std::string, std::string>>();
KivrelV4::NetplayDiscExpect g_netplay_disc_expect;
std::string g_lnch_expected_serial;
u32 g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;

std::string disc_stem_key(const fs::path& path) { return disc_upper(path.stem().string()); }

std::string expected_serial_for_disc(const fs::path& disc, const std::string& default_serial)
{
    if (g_disc_serials.empty())
        return default_serial;
    // The lookup is exact, so keys must already be upper-cased stems; folder and extension play no
    // part, and "a/disc 1.cue" and "b/DISC 1.bin" both look for "DISC 1".
    auto it = g_disc_serials.find(disc_stem_key(disc));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

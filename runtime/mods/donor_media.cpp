// Donor media: a resource the user supplies from another medium of their own (a plain file, a cartridge
// ROM in any of its byte orders, the data track of a disc image), turned into exactly the bytes the
// manifest declares by size and SHA-256, or refused with one message.
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "disc/iso_reader.h"
#include "mods/mod_media.h"
#include "mods/mod_package.h"
#include "mods/mod_selection.h"
#include "mods/mod_versions.h"
#include "platform/file_io.h"

namespace KivrelV4 {

namespace {

// Both bounds are inclusive and apply to the ROM format only. The lower one also guarantees that
// donor_rom_to_big_endian has a full first word to read.
constexpr u64 kDonorRomMinBytes = 64, kDonorRomMaxBytes = 64ull << 20;
constexpr u32 kDonorSectorBytes = 2048;

// The top byte is widened before its shift, because shifting it as a signed int could run into the
// sign bit.
u32 donor_le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u32 donor_be32(const u8* p) { return static_cast<u32>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The user data of one sector: from the raw sector by its mode byte, else the cooked read.
void donor_read_disc_sector(PS1::ISOReader& disc, u32 lba, u8* out)
{
    u8 raw[2352];
    if (disc.ReadRawSector(lba, raw)) {
        // User data starts after 12 sync and 4 header bytes in Mode 1, and after 8 more subheader
        // bytes in Mode 2. Failures here throw, and load_mod_media turns the exception into its
        // error text.
        if (raw[15] == 1)
            std::memcpy(out, raw + 16, kDonorSectorBytes);
        else if (raw[15] == 2)
            std::memcpy(out, raw + 24, kDonorSectorBytes);
        else
            throw std::runtime_error("donor volume contains a non-data sector");
        return;
    }
    if (!disc.ReadSector(lba, out))
        throw std::runtime_error("cannot read donor volume sector");
}

bool donor_read_whole_file(const std::string& name, u64 size, std::vector<u8>* out, std::string* error)
{
    std::vector<unsigned char> bytes;
    // The size is compared again after the read, so a file that changed since load_mod_media asked
    // for its length is refused.
    if (!platform_read_file(name.c_str(), &bytes, nullptr, size) || bytes.size() != size)
        return mod_fail(error, "cannot read complete donor file");
    *out = std::move(bytes);
    return true;
}

// A cartridge image in big-endian order, from whichever of the three orders its first word shows.
bool donor_rom_to_big_endian(std::vector<u8>& rom, std::string* error)
{
    const u32 first = donor_be32(rom.data());
    if (first == 0x80371240u)
        return true;
    // Bytes are swapped within each pair: 37 80 40 12 becomes 80 37 12 40.
    if (first == 0x37804012u) {
        for (size_t i = 0; i + 1 < rom.size(); i += 2)
            std::swap(rom[i], rom[i + 1]);
        return true;
    }
    // Each four-byte word is reversed: 40 12 37 80 becomes 80 37 12 40. The caller has already
    // made sure the length is a multiple of 4, so no tail stays unswapped.
    if (first == 0x40123780u) {
        for (size_t i = 0; i + 3 < rom.size(); i += 4) {
            std::swap(rom[i], rom[i + 3]);
            std::swap(rom[i + 1], rom[i + 2]);
        }
        return true;
    }
    return mod_fail(error, "unrecognized N64 ROM byte order");
}

bool donor_read_data_track(const std::string& name, u64 size, std::vector<u8>* out, std::string* error)
{
    PS1::ISOReader disc;
    if (!disc.Open(name))
        return mod_fail(error, "cannot open donor disc");
    u8 pvd[kDonorSectorBytes];
    // ISO 9660 puts its primary volume descriptor in sector 16. The block size and volume size are
    // stored there in both byte orders, and the two copies must agree.
    donor_read_disc_sector(disc, 16, pvd);
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0 || pvd[6] != 1 || (pvd[128] | pvd[129] << 8) != 2048 ||
        (pvd[130] << 8 | pvd[131]) != 2048)
        return mod_fail(error, "donor disc is not a 2048-byte ISO9660 volume");
    // The data track ends where track 2's pregap begins, or at the end of the image when there is
    // no second track.
    const u64 track_sectors = disc.TrackCount() >= 2 ? disc.TrackPregapLBA(2) : disc.GetSectorCount();
    const u32 volume_sectors = donor_le32(pvd + 80);
    // The volume may claim more sectors than the track has, but not fewer. The track needs at
    // least 17 sectors to contain sector 16, and its user bytes must equal the declared size: 17
    // sectors would be 34816 bytes. That equality also makes the copy loop fill the output
    // exactly.
    if (disc.TrackCount() < 1 || disc.TrackIsAudio(1) || disc.TrackStartLBA(1) != 0 ||
        volume_sectors != donor_be32(pvd + 84) || volume_sectors < track_sectors || track_sectors < 17 ||
        track_sectors * kDonorSectorBytes != size)
        return mod_fail(error, "donor data-track size does not match");
    out->resize(static_cast<size_t>(size));
    for (u32 s = 0; s < track_sectors; ++s)
        donor_read_disc_sector(disc, s, out->data() + static_cast<size_t>(s) * kDonorSectorBytes);
    return true;
}

}  // namespace

// `out` is cleared first and set only after the hash matches, so a false return leaves it null.
bool load_mod_media(const std::filesystem::path& path, const std::string& format, u64 size, const std::string& sha256,
                    std::shared_ptr<const std::vector<u8>>& out, std::string* error)
{
    out.reset();
    if (error)
        error->clear();
    if (size < 1 || size > kModMediaMaxBytes || !mod_valid_sha256_text(sha256))
        return mod_fail(error, "invalid donor size or SHA-256");
    const std::string name = path.string();
    auto loaded = std::make_shared<std::vector<u8>>();
    try {
        if (format == "file" || format == "n64-rom") {
            // The length is checked before loading, so a wrong file is refused without being read
            // into memory.
            uint64_t actual = 0;
            if (!platform_file_size(name.c_str(), &actual, nullptr) || actual != size)
                return mod_fail(error, "donor file size does not match");
            if (format == "n64-rom" && (size < kDonorRomMinBytes || size > kDonorRomMaxBytes || size % 4 != 0))
                return mod_fail(error, "invalid N64 ROM size");
            if (!donor_read_whole_file(name, size, loaded.get(), error))
                return false;
            if (format == "n64-rom" && !donor_rom_to_big_endian(*loaded, error))
                return false;
        } else if (format == "psx-disc") {
            if (!donor_read_data_track(name, size, loaded.get(), error))
                return false;
        } else {
            return mod_fail(error, "unsupported donor media format");
        }
    } catch (const std::exception& e) {
        return mod_fail(error, e.what());
    }
    // The hash covers the converted bytes, not the file as supplied: one declared SHA-256 fits a
    // ROM in each of the three byte orders, and for a disc it covers the track's user data alone.
    if (fingerprint_text(*loaded) != sha256)
        return mod_fail(error, "donor SHA-256 does not match");
    out = std::move(loaded);
    return true;
}

}  // namespace KivrelV4

/*
 * Turns a list of entries into a complete ZIP image in memory, and offers two separate helpers
 * that work on paths. The builder makes one pass over the entries and grows two buffers side by
 * side: the local headers with their payloads, and the central directory, which is appended once
 * the offsets are known. Header fields go through put16 and put32, so the bytes are little-endian
 * on any host. The path helpers share no state with the builder and report their result as text.
 */
#include "zip_fixture.h"

#include <zlib.h>

#include <filesystem>
#include <map>

#include "core/crc32.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Low byte first. Bits above 16 are dropped, so a length of 65536 is written as 0.
void put16(std::vector<u8>& out, u32 value)
{
    out.push_back(static_cast<u8>(value));
    out.push_back(static_cast<u8>(value >> 8));
}

void put32(std::vector<u8>& out, u32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

}  // namespace

std::vector<u8> zip_text(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<u8> zip_deflate(const std::vector<u8>& data)
{
    z_stream z{};
    // Negative window bits make zlib write raw deflate, without its own header and checksum.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one Z_FINISH call has room to write the whole
    // stream.
    std::vector<u8> out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<u8> zip_build(const std::vector<ZipItem>& items, const std::vector<u8>& comment)
{
    std::vector<u8> out;
    std::vector<u8> central;
    for (const ZipItem& item : items) {
        // A given payload wins whatever the method is. Without one, method 8 deflates the data and
        // any other method stores it unchanged, even when the header then names a different
        // compression.
        const std::vector<u8> payload =
            item.payload ? *item.payload : (item.method == 8 ? zip_deflate(item.data) : item.data);
        // The CRC covers the uncompressed data, also when `payload` replaces what is stored. An
        // override of these three values reaches the local header or the descriptor as well as the
        // central directory.
        const u32 crc = item.crc.value_or(crc32_compute(item.data.data(), item.data.size()));
        const u32 compressed = item.compressed_size.value_or(static_cast<u32>(payload.size()));
        const u32 uncompressed = item.uncompressed_size.value_or(static_cast<u32>(item.data.size()));
        // Taken before the local header is appended, so it points at that header's signature; the
        // first entry gets 0.
        const u32 offset = static_cast<u32>(out.size());
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, item.flags);
        put16(out, item.method);
        put32(out, 0);
        // A data descriptor entry (flag bit 3) leaves the local sizes and CRC at 0.
        const bool descriptor = item.flags & 8;
        put32(out, descriptor ? 0 : crc);
        put32(out, descriptor ? 0 : compressed);
        put32(out, descriptor ? 0 : uncompressed);
        put16(out, static_cast<u32>(item.name.size()));
        put16(out, 0);
        out.insert(out.end(), item.name.begin(), item.name.end());
        out.insert(out.end(), payload.begin(), payload.end());
        if (descriptor) {
            put32(out, 0x08074B50);
            put32(out, crc);
            put32(out, compressed);
            put32(out, uncompressed);
        }
        put32(central, 0x02014B50);
        put16(central, item.external ? 0x031E : 20);
        put16(central, 20);
        put16(central, item.flags);
        put16(central, item.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, compressed);
        put32(central, uncompressed);
        put16(central, static_cast<u32>(item.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, item.external);
        put32(central, offset);
        central.insert(central.end(), item.name.begin(), item.name.end());
    }
    // The directory starts where the last payload or descriptor ended, so its offset must be read
    // before the append.
    const u32 directory = static_cast<u32>(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<u32>(items.size()));
    put16(out, static_cast<u32>(items.size()));
    put32(out, static_cast<u32>(central.size()));
    put32(out, directory);
    put16(out, static_cast<u32>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
}

// The path travels as an argument, so it needs no quoting inside the script. The statements are
// pasted at top level and must start without indentation; an exception in them gives a nonzero
// exit code.
std::string python_zip(const std::string& path, const std::string& statements)
{
    const std::string script = "import sys, zipfile\n"
                               "zf = zipfile.ZipFile(sys.argv[1], 'w')\n" +
                               statements + "\nzf.close()\n";
    std::string out;
    const int code = platform_run_capture("python3", {"-c", script, path}, &out);
    return code == 0 ? "" : "python3 exited with " + std::to_string(code) + ": " + out;
}

std::string tree_digest(const std::string& folder)
{
    // The map sorts by path, so the unspecified order of directory iteration cannot change the
    // text.
    std::map<std::string, std::string> seen;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return "(none)";
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string relative = it->path().lexically_relative(folder).string();
        // Links are tested first because is_directory follows them: a link to a folder would
        // otherwise be recorded as a folder.
        if (it->is_symlink())
            seen[relative] = "link " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            seen[relative] = "folder";
        else
            seen[relative] = "file " + test_read_file(it->path().string());
    }
    std::string text;
    for (const auto& [name, what] : seen)
        text += name + ": " + what + "\n";
    return text;
}

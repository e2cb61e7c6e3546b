// A folder-format pack's worker thread: started by the first decode request, below normal priority so
// that decoding never takes time from the emulation, and joined when the pack goes; and the PNG writer
// its dumps use.
#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "hd_textures/folder_pack_record.h"
#include "platform/atomic_file.h"
#include "platform/thread_priority.h"

namespace folder_pack {

namespace fs = std::filesystem;

namespace {

// A stored deflate block gives its length in 16 bits, so this is the most one can hold.
constexpr size_t kStoredBlock = 65535;

// High byte first, as PNG fields and the zlib trailer need it.
void put_u32(std::vector<u8>& out, u32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<u8>(v >> shift));
}

void put_chunk(std::vector<u8>& out, const char* type, const std::vector<u8>& data)
{
    put_u32(out, static_cast<u32>(data.size()));
    // Marks the start after the length field: the CRC covers the type and the data, but the length
    // counts the data alone.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_u32(out, static_cast<u32>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

}  // namespace

bool encode_png(const u8* pixels, u32 width, u32 height, u32 channels, std::vector<u8>* out)
{
    out->clear();
    if (!pixels || width == 0 || height == 0 || (channels != 3 && channels != 4))
        return false;
    const u64 row = u64{width} * channels;
    // Each row gains a leading filter byte: 256x256 RGBA gives 1025 * 256 = 262400 bytes.
    const u64 raw_size = (row + 1) * height;
    // Keeps the sizes cast to 32 bits below from being cut short.
    if (raw_size > (u64{1} << 31))
        return false;
    std::vector<u8> raw;
    raw.reserve(raw_size);
    for (u32 y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), pixels + y * row, pixels + (y + 1) * row);
    }
    // The zlib header: deflate with a 32 KiB window, and a check value that makes 0x7801 a
    // multiple of 31.
    std::vector<u8> idat = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0; at += kStoredBlock) {
        const size_t n = std::min(kStoredBlock, raw.size() - at);
        // Bit 0 marks the last block and the zero type bits mean stored. 262400 bytes make four
        // full blocks and a last one of 260, whose length bytes are 04 01 and their complement FB
        // FE.
        idat.push_back(at + n >= raw.size() ? 1 : 0);
        idat.push_back(static_cast<u8>(n));
        idat.push_back(static_cast<u8>(n >> 8));
        idat.push_back(static_cast<u8>(~n));
        idat.push_back(static_cast<u8>(~n >> 8));
        idat.insert(idat.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    }
    // The checksum covers the raw rows, not the block headers, and closes the zlib stream.
    put_u32(idat, static_cast<u32>(adler32(1, raw.data(), static_cast<uInt>(raw.size()))));
    static const u8 signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    out->assign(signature, signature + 8);
    std::vector<u8> ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    // Bit depth 8, then colour type 6 for RGBA or 2 for RGB.
    ihdr.insert(ihdr.end(), {8, static_cast<u8>(channels == 4 ? 6 : 2), 0, 0, 0});
    put_chunk(*out, "IHDR", ihdr);
    put_chunk(*out, "IDAT", idat);
    put_chunk(*out, "IEND", {});
    return true;
}

bool write_dump(const Dump& job, std::string* error)
{
    const fs::path path(job.path);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        *error = "cannot create texture dump directory: " + ec.message();
        return false;
    }
    std::vector<u8> png;
    if (!encode_png(job.image->pixels.data(), job.image->width, job.image->height, 4, &png)) {
        *error = "cannot write texture dump PNG";
        return false;
    }
    // Published only where nothing is: a file already there (a dump of an earlier run, or one the user
    // repainted) is kept, and the job still succeeds.
    if (psx::atomic_create_file(job.path, png.data(), png.size()) < 0) {
        *error = "cannot write texture dump PNG";
        return false;
    }
    return true;
}

void worker_main(Worker& w)
{
    platform_thread_lower_priority();
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        // The condition is tested under the mutex before sleeping, so work queued before the
        // thread got here is not missed.
        w.wake.wait(lock, [&] { return w.stop || !w.dump_queue.empty() || !w.decode_queue.empty(); });
        if (!w.dump_queue.empty()) {
            // Dumps come first, and are all written even when the pack is going.
            Dump job = std::move(w.dump_queue.front());
            w.dump_queue.pop_front();
            // Shows that a job is still being written although the queue may already be empty.
            w.busy = true;
            w.wake.notify_all();
            // Released during the write, so other threads can go on queueing work.
            lock.unlock();
            std::string error;
            bool written = false;
            // An exception leaving the thread's function would end the process, so it becomes an
            // error message instead.
            try {
                written = write_dump(job, &error);
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
                error = "texture dump allocation failed";
            }
            lock.lock();
            if (!written)
                w.worker_error = error;
            // Given back only after the write, and clamped so the unsigned count cannot wrap below
            // zero.
            w.queued_dump_bytes -= std::min<u64>(w.queued_dump_bytes, job.image->pixels.size());
            w.busy = false;
            w.wake.notify_all();
            continue;
        }
        // Reached only with no dump queued; decodes still waiting at a stop are abandoned.
        if (w.stop)
            return;
        // The lock must be held again on return, as the next wait needs it.
        decode_next(w, lock);
    }
}

void start_worker(Worker& w)
{
    // A new thread waits for the mutex until the caller lets go of it.
    if (!w.thread.joinable())
        w.thread = std::thread([&w] { worker_main(w); });
}

Worker::~Worker()
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Set under the mutex, so it cannot slip in between the worker's test and its sleep, where
        // the wake would be lost.
        stop = true;
    }
    wake.notify_all();
    // Joined without the mutex, which the worker needs to finish. This may take as long as writing
    // the remaining dumps.
    if (thread.joinable())
        thread.join();
}

}  // namespace folder_pack

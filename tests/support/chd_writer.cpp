/*
 * Builds a CHD image in memory and writes it to disk in one go. The input is cut into hunks, which
 * are stored raw behind a plain offset table or packed with the chosen codecs and described by a
 * Huffman-coded map. The file grows as one byte vector: the header is laid down first with zeroed
 * offsets, and those are patched once the position of the map and of the track records is known.
 * The packers share one signature, so the CD codecs are built by combining two of them, one for
 * sector data and one for subcode.
 */
#include "support/chd_writer.h"

#include <FLAC/stream_encoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>

#include "disc/chd_reader.h"
#include "disc/crc16.h"
#include "support/disc_fixture.h"

namespace {

// A frame is the sector followed by its subcode: 2352 + 96 = 2448.
constexpr u32 kFrame = 2448;
constexpr u32 kSector = 2352;
constexpr u32 kSubcode = 96;

// Appends the low `bytes` bytes of `v`, highest first: 0x1234 in 3 bytes becomes 00 12 34. Higher
// bits are dropped.
void put_be(std::vector<u8>& out, u64 v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back(static_cast<u8>(v >> (8 * i)));
}

// Overwrites bytes that must already exist, which is how header and map fields are filled in after
// the data behind them.
void set_be(u8* p, u64 v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        p[i] = static_cast<u8>(v >> (8 * (bytes - 1 - i)));
}

bool deflate_raw(const std::vector<u8>& in, std::vector<u8>* out)
{
    z_stream z{};
    // Negative window bits give a bare deflate stream, without the zlib header and checksum.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // The buffer holds the worst case, so a single Z_FINISH call can complete the stream; any
    // result but Z_STREAM_END counts as failure.
    out->resize(deflateBound(&z, in.size()) + 16);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out->data();
    z.avail_out = static_cast<uInt>(out->size());
    int rc = deflate(&z, Z_FINISH);
    out->resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool zstd_pack(const std::vector<u8>& in, std::vector<u8>* out)
{
    out->resize(ZSTD_compressBound(in.size()));
    size_t n = ZSTD_compress(out->data(), out->size(), in.data(), in.size(), 9);
    if (ZSTD_isError(n))
        return false;
    out->resize(n);
    return true;
}

// A raw LZMA1 stream carries no header, so a decoder has to be set up with the same lc, lp, pb and
// a sufficient dictionary size. The 64 KiB dictionary replaces the one the preset chose.
bool lzma_pack(const std::vector<u8>& in, std::vector<u8>* out)
{
    lzma_options_lzma opt{};
    lzma_lzma_preset(&opt, 6);
    opt.dict_size = 1u << 16;
    opt.lc = 3;
    opt.lp = 0;
    opt.pb = 2;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&s, filters) != LZMA_OK)
        return false;
    out->resize(in.size() + in.size() / 2 + 1024);
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out->data();
    s.avail_out = out->size();
    lzma_ret rc = LZMA_OK;
    // With the output full, lzma_code soon reports LZMA_BUF_ERROR instead of LZMA_OK, so the loop
    // ends and the hunk counts as failed.
    while (rc == LZMA_OK)
        rc = lzma_code(&s, LZMA_FINISH);
    out->resize(out->size() - s.avail_out);
    lzma_end(&s);
    return rc == LZMA_STREAM_END;
}

// Bare FLAC frames (the stream header the encoder writes first is dropped) of 16-bit stereo samples read
// in the given byte order.
bool flac_pack(const std::vector<u8>& in, bool big_endian, u32 block_size, std::vector<u8>* out)
{
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    if (!e)
        return false;
    FLAC__stream_encoder_set_channels(e, 2);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, 44100);
    FLAC__stream_encoder_set_blocksize(e, block_size);
    FLAC__stream_encoder_set_compression_level(e, 8);
    FLAC__stream_encoder_set_streamable_subset(e, false);
    out->clear();
    auto write = [](const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t samples, uint32_t,
                    void* data) -> FLAC__StreamEncoderWriteStatus {
        // The encoder passes a sample count of 0 for stream metadata and a positive one for audio
        // frames, so this test is what drops the header.
        if (samples > 0)
            static_cast<std::vector<u8>*>(data)->insert(static_cast<std::vector<u8>*>(data)->end(), buffer,
                                                        buffer + bytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };
    if (FLAC__stream_encoder_init_stream(e, write, nullptr, nullptr, nullptr, out) !=
        FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        FLAC__stream_encoder_delete(e);
        return false;
    }
    const size_t samples = in.size() / 4;
    std::vector<FLAC__int32> pcm(samples * 2);
    for (size_t i = 0; i < samples * 2; i++) {
        const u8 a = in[i * 2], b = in[i * 2 + 1];
        // The cast to s16 restores the sign: big-endian bytes FF FE make 0xFFFE, which becomes -2
        // and not 65534.
        pcm[i] = static_cast<s16>(big_endian ? (a << 8) | b : (b << 8) | a);
    }
    bool ok = FLAC__stream_encoder_process_interleaved(e, pcm.data(), static_cast<uint32_t>(samples));
    // finish encodes the last, partly filled block through the callback, so it must run before
    // `out` is used. It stands first in the expression so that an earlier failure does not skip
    // it.
    ok = FLAC__stream_encoder_finish(e) && ok;
    FLAC__stream_encoder_delete(e);
    return ok;
}

// Halves the count of 4-byte stereo samples until it fits. A hunk of 8 frames has 19584 bytes, or
// 4896 samples, and with a limit of 2048 gives 2448, then 1224. Its sector data alone, 18816 bytes
// with a limit of 2352, gives 4704, then 2352.
u32 flac_block_size(u32 bytes, u32 limit)
{
    u32 size = bytes / 4;
    while (size > limit)
        size /= 2;
    return size;
}

using Packer = bool (*)(const std::vector<u8>&, std::vector<u8>*);

// Packs sector data and subcode apart. The result is a bitmap with one bit a frame, the length of
// the packed sectors, the packed sectors, then the packed subcode, which runs to the end and so
// needs no length.
bool cd_pack(const std::vector<u8>& hunk, Packer base, Packer sub, std::vector<u8>* out)
{
    const u32 frames = static_cast<u32>(hunk.size() / kFrame);
    std::vector<u8> sectors(frames * kSector), subcode(frames * kSubcode);
    std::vector<u8> ecc((frames + 7) / 8);
    for (u32 n = 0; n < frames; n++) {
        u8* s = sectors.data() + n * kSector;
        std::memcpy(s, hunk.data() + n * kFrame, kSector);
        std::memcpy(subcode.data() + n * kSubcode, hunk.data() + n * kFrame + kSector, kSubcode);
        static const u8 sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        // Sync and parity that can be rebuilt are left out.
        if (std::memcmp(s, sync, 12) == 0 && cd_ecc_verify(s)) {
            // Frame 9 sets bit 1 of byte 1. The bit records that the frame's sync and parity were
            // cleared and have to be regenerated on reading.
            ecc[n / 8] |= static_cast<u8>(1 << (n % 8));
            std::memset(s, 0, 12);
            // Parity fills the sector's tail: 0x81C is 2076, and 2076 + 172 + 104 = 2352. A sector
            // whose parity does not verify keeps its bytes, since regenerating them would change
            // the data.
            std::memset(s + 0x81C, 0, 172 + 104);
        }
    }
    std::vector<u8> b, c;
    if (!base || !base(sectors, &b))
        return false;
    if (!sub(subcode, &c))
        return false;
    out->assign(ecc.begin(), ecc.end());
    // The width of the length depends on the hunk size, not on the packed size, so a reader knows
    // it in advance.
    put_be(*out, b.size(), hunk.size() < 65536 ? 2 : 3);
    out->insert(out->end(), b.begin(), b.end());
    out->insert(out->end(), c.begin(), c.end());
    return true;
}

// `out` is meaningful only on true. An unknown codec returns false, which makes chd_write give up.
bool compress_hunk(u32 codec, const std::vector<u8>& hunk, std::vector<u8>* out)
{
    const u32 frames = static_cast<u32>(hunk.size() / kFrame);
    switch (codec) {
    case kChdCodecZlib:
        return deflate_raw(hunk, out);
    case kChdCodecZstd:
        return zstd_pack(hunk, out);
    case kChdCodecLzma:
        return lzma_pack(hunk, out);
    case kChdCodecFlac: {
        std::vector<u8> le, be;
        const u32 block = flac_block_size(static_cast<u32>(hunk.size()), 2048);
        if (!flac_pack(hunk, false, block, &le) || !flac_pack(hunk, true, block, &be))
            return false;
        // Both byte orders are tried because the hunk may hold samples in either; the leading
        // letter tells the reader which one won. A tie goes to little-endian.
        const bool big = be.size() < le.size();
        out->assign(1, big ? 'B' : 'L');
        out->insert(out->end(), (big ? be : le).begin(), (big ? be : le).end());
        return true;
    }
    case kChdCodecCdZlib:
        return cd_pack(hunk, deflate_raw, deflate_raw, out);
    case kChdCodecCdZstd:
        return cd_pack(hunk, zstd_pack, zstd_pack, out);
    case kChdCodecCdLzma:
        return cd_pack(hunk, lzma_pack, deflate_raw, out);
    // Here there is no bitmap and no length: the deflated subcode directly follows the last FLAC
    // frame, so its start is found by decoding the audio. Samples are taken as big-endian, with no
    // marker byte.
    case kChdCodecCdFlac: {
        std::vector<u8> sectors(frames * kSector), subcode(frames * kSubcode), tail;
        for (u32 n = 0; n < frames; n++) {
            std::memcpy(sectors.data() + n * kSector, hunk.data() + n * kFrame, kSector);
            std::memcpy(subcode.data() + n * kSubcode, hunk.data() + n * kFrame + kSector, kSubcode);
        }
        if (!flac_pack(sectors, true, flac_block_size(frames * kSector, kSector), out) || !deflate_raw(subcode, &tail))
            return false;
        out->insert(out->end(), tail.begin(), tail.end());
        return true;
    }
    default:
        return false;
    }
}

// Packs bits from the highest down. `m_bit` is the next free position in the last byte, and 0
// means a new byte must be opened. Writing 1 and then 6 in 4 bits each gives 0x16. Unused bits of
// the last byte stay 0, and a width of 0 writes nothing.
class BitWriter {
public:
    void write(u32 value, int bits)
    {
        for (int i = bits - 1; i >= 0; i--) {
            if (m_bit == 0)
                m_bytes.push_back(0);
            if ((value >> i) & 1)
                m_bytes.back() |= static_cast<u8>(0x80 >> m_bit);
            m_bit = (m_bit + 1) & 7;
        }
    }
    const std::vector<u8>& bytes() const { return m_bytes; }

private:
    std::vector<u8> m_bytes;
    int m_bit = 0;
};

// The smallest width that holds `v`: 0 needs 0 bits, 255 needs 8 and 256 needs 9. Callers pass u32
// values, so the shift stays below 64.
int bits_for(u64 v)
{
    int b = 0;
    while (v >> b)
        b++;
    return b;
}

// Code lengths of the map's compression types: a complete code mixing lengths 1 to 7, so that decoding
// goes through every part of the canonical code and of the run-length tree form.
constexpr u8 kCodeLengths[16] = {1, 6, 6, 6, 2, 4, 7, 4, 7, 6, 7, 7, 7, 7, 7, 7};

// Writes the code lengths as 4-bit fields in which 1 is an escape. A literal length 1 is therefore
// written as 1 1, and a run as 1, the length, and the count less 3. The table comes out as 1 1, 1
// 6 0, 2, 4, 7, 4, 7, 6, 1 7 3.
void write_tree(BitWriter& w)
{
    for (int i = 0; i < 16;) {
        const u8 len = kCodeLengths[i];
        int run = 1;
        while (i + run < 16 && kCodeLengths[i + run] == len)
            run++;
        if (len == 1) {
            w.write(1, 4);
            w.write(1, 4);
            i++;
        } else if (run >= 3) {
            // A 4-bit count field reaches 15, so one run covers at most 18 entries.
            const int n = std::min(run, 18);
            w.write(1, 4);
            w.write(len, 4);
            w.write(static_cast<u32>(n - 3), 4);
            i += n;
        } else {
            w.write(len, 4);
            i++;
        }
    }
}

// Derives codes from lengths alone, as a reader must do from the tree. The longest codes get the
// lowest values: the eight 7-bit codes are 0 to 7, the 6-bit ones 4 to 7, the 4-bit ones 2 and 3,
// and the 2-bit and 1-bit codes are both 1.
void canonical_codes(u32 codes[16])
{
    u32 histogram[33] = {};
    for (u8 l : kCodeLengths)
        histogram[l]++;
    u32 start = 0;
    for (int len = 32; len > 0; len--) {
        // Moving one bit shorter halves the code space used so far: eight 7-bit codes take up four
        // 6-bit values, so the 6-bit codes start at 4.
        u32 next = (start + histogram[len]) >> 1;
        histogram[len] = start;
        start = next;
    }
    // `histogram` now holds the next free code of each length, so symbols of equal length get
    // consecutive codes in symbol order.
    for (int i = 0; i < 16; i++)
        codes[i] = histogram[kCodeLengths[i]]++;
}

}  // namespace

// `options.frames_per_hunk` must not be 0. The compressed form lays out header, hunks, map, track
// records; the uncompressed form header, map, track records, hunks. Codec failures return before
// the file is opened.
bool chd_write(const std::string& path, const std::vector<u8>& frames, const std::vector<ChdTrackRecord>& tracks,
               const ChdWriteOptions& options, ChdLayout* layout, std::string* error)
{
    auto failed = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const u32 hunk_bytes = options.frames_per_hunk * kFrame;
    const u64 logical = frames.size();
    const u32 hunks = static_cast<u32>((logical + hunk_bytes - 1) / hunk_bytes);
    std::vector<std::vector<u8>> hunk_data(hunks);
    for (u32 h = 0; h < hunks; h++) {
        // The last hunk is padded with zeros: 20 frames at 8 a hunk make 3 hunks, the last with 4
        // empty frames. The header still records the unpadded size.
        hunk_data[h].assign(hunk_bytes, 0);
        const u64 first = static_cast<u64>(h) * hunk_bytes;
        std::memcpy(hunk_data[h].data(), frames.data() + first, std::min<u64>(hunk_bytes, logical - first));
    }

    // Metadata: one record per track, chained.
    std::vector<std::vector<u8>> meta;
    for (const ChdTrackRecord& t : tracks) {
        // snprintf cuts a longer text to 255 characters plus the terminator, and the length stored
        // below is that of the cut text.
        char text[256];
        if (!t.text.empty())
            std::snprintf(text, sizeof text, "%s", t.text.c_str());
        else if (t.cht2)
            std::snprintf(text, sizeof text,
                          "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%u PREGAP:%u PGTYPE:%s PGSUB:NONE POSTGAP:0", t.number,
                          t.type.c_str(), t.frames, t.pregap, t.pgtype.empty() ? t.type.c_str() : t.pgtype.c_str());
        else
            std::snprintf(text, sizeof text, "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%u", t.number, t.type.c_str(),
                          t.frames);
        // A record is a 4-byte tag, a flag byte, a 3-byte length that counts the terminating zero,
        // an 8-byte link and the text. The link stays 0 until append_meta fills it in; in the last
        // record, 0 ends the chain.
        std::vector<u8> e;
        put_be(e, t.cht2 ? kChdMetaCdTrack2 : kChdMetaCdTrack, 4);
        e.push_back(1);
        put_be(e, std::strlen(text) + 1, 3);
        put_be(e, 0, 8);
        e.insert(e.end(), text, text + std::strlen(text) + 1);
        meta.push_back(std::move(e));
    }

    // The map offset at 40 and the metadata offset at 48 stay 0 here because their targets have no
    // position yet. Unused codec slots stay 0 too.
    std::vector<u8> file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    set_be(file.data() + 8, 124, 4);
    set_be(file.data() + 12, 5, 4);
    for (size_t i = 0; i < options.codecs.size() && i < 4; i++)
        set_be(file.data() + 16 + 4 * i, options.codecs[i], 4);
    set_be(file.data() + 32, logical, 8);
    set_be(file.data() + 56, hunk_bytes, 4);
    set_be(file.data() + 60, kFrame, 4);

    ChdLayout lay;
    lay.hunk_offsets.assign(hunks, 0);
    lay.hunk_lengths.assign(hunks, 0);
    lay.hunk_types.assign(hunks, -1);

    auto append_meta = [&]() {
        // Without track records the header gets 0, while the layout still reports the place where
        // they would begin.
        lay.meta_offset = file.size();
        set_be(file.data() + 48, meta.empty() ? 0 : file.size(), 8);
        for (size_t i = 0; i < meta.size(); i++) {
            const u64 at = file.size();
            file.insert(file.end(), meta[i].begin(), meta[i].end());
            // Records lie back to back, so the file size after one is the address of the next. The
            // position is kept as an offset because the insertion may move the vector's storage.
            if (i + 1 < meta.size())
                set_be(file.data() + at + 8, file.size(), 8);
        }
    };

    if (options.codecs.empty()) {
        // Map of 4-byte entries (offset / hunk size); all-zero hunks are not stored.
        lay.map_offset = file.size();
        set_be(file.data() + 40, file.size(), 8);
        file.resize(file.size() + 4 * static_cast<size_t>(hunks), 0);
        append_meta();
        // Hunks must start at multiples of the hunk size, as the map holds the offset divided by
        // it. With 19584-byte hunks the first stored one gets entry 1, which leaves 0 free to mean
        // not stored.
        file.resize((file.size() + hunk_bytes - 1) / hunk_bytes * hunk_bytes, 0);
        for (u32 h = 0; h < hunks; h++) {
            if (std::all_of(hunk_data[h].begin(), hunk_data[h].end(), [](u8 b) { return b == 0; }))
                continue;
            set_be(file.data() + lay.map_offset + 4 * h, file.size() / hunk_bytes, 4);
            lay.hunk_offsets[h] = file.size();
            lay.hunk_lengths[h] = hunk_bytes;
            lay.hunk_types[h] = 4;
            file.insert(file.end(), hunk_data[h].begin(), hunk_data[h].end());
        }
    } else {
        // `type` is a codec slot, 4 for stored or 5 for a copy of hunk `self`. `length` is the
        // size in the file, and `crc` covers the unpacked hunk.
        struct Entry {
            int type;
            u32 length = 0;
            u16 crc = 0;
            u32 self = 0;
        };
        std::vector<Entry> entries(hunks);
        // Keyed by the full contents, so a match is exact. Duplicates are not added, so a
        // reference leads to a hunk with data and never to another reference.
        std::map<std::vector<u8>, u32> seen;
        const u64 first_offset = file.size();
        for (u32 h = 0; h < hunks; h++) {
            Entry& e = entries[h];
            e.crc = crc16_ccitt_update(0xFFFF, hunk_data[h].data(), hunk_bytes);
            auto dup = options.dedupe ? seen.find(hunk_data[h]) : seen.end();
            if (dup != seen.end()) {
                e.type = 5;
                e.self = dup->second;
                lay.hunk_types[h] = 5;
                continue;
            }
            seen.emplace(hunk_data[h], h);
            std::vector<u8> best;
            int best_slot = -1;
            for (size_t slot = 0; slot < options.codecs.size(); slot++) {
                std::vector<u8> packed;
                if (!compress_hunk(options.codecs[slot], hunk_data[h], &packed))
                    return failed("codec " + chd_codec_name(options.codecs[slot]) + " failed");
                // The comparison is strict: on equal sizes the earlier slot wins, and a result as
                // large as the hunk is refused.
                if (packed.size() < hunk_bytes && (best_slot < 0 || packed.size() < best.size())) {
                    best = std::move(packed);
                    best_slot = static_cast<int>(slot);
                }
            }
            lay.hunk_offsets[h] = file.size();
            if (best_slot < 0) {
                e.type = 4;
                e.length = hunk_bytes;
                file.insert(file.end(), hunk_data[h].begin(), hunk_data[h].end());
            } else {
                e.type = best_slot;
                e.length = static_cast<u32>(best.size());
                file.insert(file.end(), best.begin(), best.end());
            }
            lay.hunk_lengths[h] = e.length;
            lay.hunk_types[h] = e.type;
        }

        // Types with runs and the short forms of self references, then the per-hunk fields.
        std::vector<int> symbols(hunks);
        u32 last_self = 0;
        for (u32 h = 0; h < hunks; h++) {
            int t = entries[h].type;
            if (t == 5) {
                // Symbol 9 repeats the last reference and 10 is one past it. References to hunks
                // 0, 1, 1, 5 become 9, 10, 9 and then a 5 with its index written out.
                if (entries[h].self == last_self)
                    t = 9;
                else if (entries[h].self == last_self + 1)
                    t = 10;
                last_self = entries[h].self;
            }
            symbols[h] = t;
        }
        u32 codes[16];
        canonical_codes(codes);
        // The field widths come from the largest values, so they must be known before any per-hunk
        // field is written.
        u32 max_length = 0, max_self = 0;
        for (const Entry& e : entries) {
            max_length = std::max(max_length, e.length);
            max_self = std::max(max_self, e.self);
        }
        const int length_bits = bits_for(max_length), self_bits = bits_for(max_self);
        BitWriter w;
        write_tree(w);
        auto put_symbol = [&](int s) { w.write(codes[s], kCodeLengths[s]); };
        for (u32 h = 0; h < hunks;) {
            u32 run = 1;
            while (h + run < hunks && symbols[h + run] == symbols[h])
                run++;
            put_symbol(symbols[h]);
            u32 rest = run - 1;
            // For 300 equal hunks the first symbol leaves 299. One large run takes 274 (8, 15, 15)
            // and a second takes the other 25 (8, 0, 6). The count digits use the same Huffman
            // code as the types.
            while (rest >= 19) {  // RLE_LARGE: 19 to 274 more hunks of the same type
                const u32 n = std::min<u32>(rest - 19, 255);
                put_symbol(8);
                put_symbol(static_cast<int>(n >> 4));
                put_symbol(static_cast<int>(n & 15));
                rest -= n + 19;
            }
            // At most 18 remain here, so this runs once at the most; a rest of 1 or 2 is cheaper
            // as plain symbols.
            while (rest >= 3) {  // RLE_SMALL: 3 to 18 more
                const u32 n = std::min<u32>(rest - 3, 15);
                put_symbol(7);
                put_symbol(static_cast<int>(n));
                rest -= n + 3;
            }
            for (; rest > 0; rest--)
                put_symbol(symbols[h]);
            h += run;
        }
        // Offsets are not written, since a reader can add up the lengths. A stored hunk omits its
        // length, which is the hunk size, and symbols 9 and 10 need no field at all.
        for (u32 h = 0; h < hunks; h++) {
            const Entry& e = entries[h];
            if (symbols[h] <= 3) {
                w.write(e.length, length_bits);
                w.write(e.crc, 16);
            } else if (symbols[h] == 4) {
                w.write(e.crc, 16);
            } else if (symbols[h] == 5) {
                w.write(e.self, self_bits);
            }
        }
        // The checksum of the decoded map: 12 bytes per hunk.
        std::vector<u8> decoded;
        // Rebuilds the offsets as a reader would. This matches the file because the hunks were
        // appended without gaps from `first_offset`; references take no space and do not move the
        // cursor.
        u64 cursor = first_offset;
        for (u32 h = 0; h < hunks; h++) {
            const Entry& e = entries[h];
            decoded.push_back(static_cast<u8>(e.type));
            put_be(decoded, e.type == 5 ? 0 : e.length, 3);
            put_be(decoded, e.type == 5 ? e.self : cursor, 6);
            put_be(decoded, e.type == 5 ? 0 : e.crc, 2);
            if (e.type != 5)
                cursor += e.length;
        }
        lay.map_offset = file.size();
        set_be(file.data() + 40, file.size(), 8);
        // The map's own header takes 4 + 6 + 2 + 4 = 16 bytes, and the size written first counts
        // just the bit stream after it. The two widths tell a reader how to split the per-hunk
        // fields.
        put_be(file, w.bytes().size(), 4);
        put_be(file, first_offset, 6);
        put_be(file, crc16_ccitt_update(0xFFFF, decoded.data(), decoded.size()), 2);
        file.push_back(static_cast<u8>(length_bits));
        file.push_back(static_cast<u8>(self_bits));
        file.push_back(0);
        file.push_back(0);
        file.insert(file.end(), w.bytes().begin(), w.bytes().end());
        append_meta();
    }

    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Writing to a stream that did not open fails as well, so one test covers both cases.
    if (!out)
        return failed("cannot write " + path);
    // Copied last, so a failed call leaves the caller's layout untouched.
    if (layout)
        *layout = lay;
    return true;
}

// Returns `path`, or an empty string on failure; the error text is dropped.
std::string write_fixture_chd(const std::string& path, const ChdWriteOptions& options, ChdLayout* layout)
{
    // The tracks cover three pregap cases: none, one whose type has no V, and one marked V as
    // stored within the track's frames. The first leaves `pgtype` empty, so its record repeats
    // MODE2_RAW there.
    const std::vector<ChdTrackRecord> tracks = {
        {1, "MODE2_RAW", 200},
        {2, "AUDIO", 100, 150, "AUDIO"},
        {3, "AUDIO", 120, 75, "VAUDIO"},
    };
    std::string error;
    if (!chd_write(path, disc_fixture::chd_frames(), tracks, options, layout, &error))
        return "";
    return path;
}

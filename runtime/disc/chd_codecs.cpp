// Hunk codecs of CHD images over zlib, libzstd, liblzma and libFLAC. The CD codecs split a hunk of
// 2448-byte frames into the 2352-byte sectors and the 96-byte subcode, compressed separately.
#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "disc/chd_reader.h"

namespace {

constexpr u32 kSectorBytes = 2352;
constexpr u32 kSubcodeBytes = 96;
// 2352 + 96 = 2448 bytes. The CD codecs refuse a hunk whose size is not a multiple of this.
constexpr u32 kFrameBytes = kSectorBytes + kSubcodeBytes;
constexpr u8 kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Returns false on every path, so a failing decoder can report and return in one statement. A null
// `error` drops the message.
bool set_error(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}

// Raw deflate stream (no zlib header), as CHD stores it.
bool inflate_raw(const u8* src, u32 src_len, u8* dest, u32 dest_len, std::string* error)
{
    // Zeroed allocator fields make zlib use its own malloc and free.
    z_stream z{};
    // Negative window bits select raw deflate. The full 32 KiB window accepts streams made with
    // any smaller one.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return set_error(error, "zlib cannot start");
    z.next_in = const_cast<Bytef*>(src);
    z.avail_in = src_len;
    z.next_out = dest;
    z.avail_out = dest_len;
    // One call is enough because the whole input and the whole output buffer are available at
    // once.
    int rc = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    // The byte count is the real test. Z_OK and Z_BUF_ERROR pass when the output is exactly full,
    // since inflate may stop there before it has consumed the end-of-stream marker.
    if (produced != dest_len || (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR))
        return set_error(error, "the deflate data is corrupt or short");
    return true;
}

// A frame that would produce more than dest_len makes ZSTD_decompress return an error, and one
// that produces less fails the size comparison, so success means dest is exactly full.
bool zstd_decompress(const u8* src, u32 src_len, u8* dest, u32 dest_len, std::string* error)
{
    size_t n = ZSTD_decompress(dest, dest_len, src, src_len);
    if (ZSTD_isError(n) || n != dest_len)
        return set_error(error, "the zstd data is corrupt or short");
    return true;
}

// CHD's LZMA streams are raw LZMA1 with the encoder's default literal and position settings and no
// header; any dictionary at least as large as the hunk decodes them.
bool lzma_decompress(const u8* src, u32 src_len, u8* dest, u32 dest_len, std::string* error)
{
    lzma_options_lzma options{};
    // lzma_lzma_preset returns true on failure. It fills in the option fields that are not set
    // below.
    if (lzma_lzma_preset(&options, 6))
        return set_error(error, "liblzma cannot start");
    // No match can reach further back than the data already produced, so a dictionary of the
    // output size is enough; liblzma also requires its own minimum.
    options.dict_size = std::max<u32>(LZMA_DICT_SIZE_MIN, dest_len);
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    // The LZMA_VLI_UNKNOWN entry ends the filter chain.
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK)
        return set_error(error, "liblzma cannot start");
    strm.next_in = src;
    strm.avail_in = src_len;
    strm.next_out = dest;
    strm.avail_out = dest_len;
    lzma_ret rc = LZMA_OK;
    // The full output buffer ends the loop, as a raw stream need not carry an end marker.
    while (strm.avail_out > 0 && rc == LZMA_OK) {
        const size_t before_in = strm.avail_in, before_out = strm.avail_out;
        // Once the input is used up, LZMA_FINISH tells liblzma that no more will come, while it
        // may still have output to deliver.
        rc = lzma_code(&strm, strm.avail_in ? LZMA_RUN : LZMA_FINISH);
        // A call that neither takes input nor gives output would repeat for ever on a truncated
        // stream.
        if (rc == LZMA_OK && strm.avail_in == before_in && strm.avail_out == before_out)
            break;
    }
    const size_t produced = dest_len - strm.avail_out;
    lzma_end(&strm);
    if (produced != dest_len || (rc != LZMA_OK && rc != LZMA_STREAM_END))
        return set_error(error, "the LZMA data is corrupt or short");
    return true;
}

// CHD stores bare FLAC frames; the decoder is handed a stream header made up for 16-bit stereo at
// 44,100 Hz, then the frames. Samples come out in the byte order the caller asks for.
class FlacFrames {
public:
    // Keeps only a pointer to `src`, which must stay valid until decode() returns.
    FlacFrames(const u8* src, u32 src_len, u32 block_size) : m_src(src), m_src_len(src_len)
    {
        static const u8 kTemplate[42] = {
            'f',  'L',  'a',  'C',  0x80, 0x00, 0x00, 0x22,  // last metadata block: STREAMINFO, 34 bytes
            0,    0,    0,    0,                             // minimum and maximum block size
            0,    0,    0,    0,    0,    0,                 // frame sizes unknown
            0x0A, 0xC4, 0x42, 0xF0,                          // 44,100 Hz, 2 channels, 16 bits
            0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(m_header, kTemplate, sizeof m_header);
        // Minimum and maximum get the same big-endian 16-bit value: 2048 is 0x0800, stored as 08
        // 00.
        m_header[8] = m_header[10] = static_cast<u8>(block_size >> 8);
        m_header[9] = m_header[11] = static_cast<u8>(block_size);
    }

    // Decodes dest_len / 4 stereo samples. `bytes_used` (optional) is how many bytes of frames they took.
    bool decode(u8* dest, u32 dest_len, bool big_endian, u32* bytes_used, std::string* error)
    {
        m_dest = dest;
        m_dest_len = dest_len;
        m_written = 0;
        m_big_endian = big_endian;
        FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
        if (!d)
            return set_error(error, "libFLAC cannot start");
        // The tell callback is what lets libFLAC answer the decode position query below. Seeking,
        // length, end-of-file and metadata callbacks are optional and left out.
        bool ok = FLAC__stream_decoder_init_stream(d, &FlacFrames::read, nullptr, &FlacFrames::tell, nullptr, nullptr,
                                                   &FlacFrames::write, nullptr, &FlacFrames::on_error,
                                                   this) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
        // Each pass handles one metadata block or one audio frame, so the first consumes the
        // made-up header. Stopping as soon as dest is full matters for cdfl, where deflate data
        // follows the last frame and would be taken for a broken one.
        while (ok && m_written < m_dest_len && !m_failed) {
            if (!FLAC__stream_decoder_process_single(d))
                break;
            FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(d);
            if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED)
                break;
        }
        FLAC__uint64 position = 0;
        // The position counts from the start of the made-up header, so its 42 bytes come off:
        // position 5042 means 5000 bytes of frames. It has to be asked for before the decoder is
        // deleted. Without a usable position, the whole input counts as used.
        if (ok && bytes_used) {
            if (FLAC__stream_decoder_get_decode_position(d, &position) && position >= sizeof m_header)
                *bytes_used = static_cast<u32>(position - sizeof m_header);
            else
                *bytes_used = m_src_len;
        }
        FLAC__stream_decoder_delete(d);
        if (!ok || m_failed || m_written != m_dest_len)
            return set_error(error, "the FLAC data is corrupt or short");
        return true;
    }

private:
    // Presents m_header and m_src as one continuous stream: positions 0 to 41 come from the
    // header, and position 42 is m_src[0].
    static FLAC__StreamDecoderReadStatus read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                              void* self)
    {
        FlacFrames* s = static_cast<FlacFrames*>(self);
        const u64 total = sizeof s->m_header + static_cast<u64>(s->m_src_len);
        size_t n = 0;
        while (n < *bytes && s->m_pos < total) {
            buffer[n++] =
                s->m_pos < sizeof s->m_header ? s->m_header[s->m_pos] : s->m_src[s->m_pos - sizeof s->m_header];
            s->m_pos++;
        }
        *bytes = n;
        // Zero bytes are reported as the end of the stream, so the decoder does not ask again
        // without end.
        return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    // Reports how many bytes were handed out, including those libFLAC has buffered but not
    // decoded; libFLAC subtracts these itself when it works out the decode position.
    static FLAC__StreamDecoderTellStatus tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
    {
        *offset = static_cast<FlacFrames*>(self)->m_pos;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderWriteStatus write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                const FLAC__int32* const channels[], void* self)
    {
        FlacFrames* s = static_cast<FlacFrames*>(self);
        // The output layout is fixed at 4 bytes per stereo sample, so a frame of another shape
        // ends the decode instead of being converted.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
            s->m_failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Samples of the last frame that go beyond dest_len are dropped.
        for (u32 i = 0; i < frame->header.blocksize && s->m_written + 4 <= s->m_dest_len; i++) {
            for (int c = 0; c < 2; c++) {
                const u16 v = static_cast<u16>(channels[c][i]);
                u8* out = s->m_dest + s->m_written + 2 * c;
                // Sample 0x1234 is written as 12 34 for big-endian and 34 12 for little-endian
                // output. Left comes first, then right.
                out[0] = static_cast<u8>(s->m_big_endian ? v >> 8 : v);
                out[1] = static_cast<u8>(s->m_big_endian ? v : v >> 8);
            }
            s->m_written += 4;
        }
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // libFLAC would look for the next frame and carry on after an error, leaving a gap in the
    // samples; the flag turns any such error into a failed decode.
    static void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        static_cast<FlacFrames*>(self)->m_failed = true;
    }

    const u8* m_src;
    u32 m_src_len;
    u8 m_header[42];
    // Position in the joined header and frame stream. Neither this nor m_failed is reset by
    // decode(), so an object serves for one decode.
    u64 m_pos = 0;
    u8* m_dest = nullptr;
    u32 m_dest_len = 0;
    // Counted in bytes, not samples.
    u32 m_written = 0;
    bool m_big_endian = false;
    bool m_failed = false;
};

// Gives the nominal block size for the made-up header, in stereo samples: the count is halved
// until it fits the limit. A 19584-byte hunk has 4896 samples, which become 2448 and then 1224
// under a limit of 2048.
u32 flac_block_size(u32 bytes, u32 limit)
{
    u32 size = bytes / 4;
    while (size > limit)
        size /= 2;
    return size;
}

bool flac_decompress(const u8* src, u32 src_len, u8* dest, u32 dest_len, std::string* error)
{
    // The length test comes first so that src[0] exists. Output grows by 4 bytes at a time, so a
    // dest_len that is not a multiple of 4 could never be filled exactly.
    if (src_len < 1 || (src[0] != 'L' && src[0] != 'B') || dest_len % 4 != 0)
        return set_error(error, "the FLAC data has no byte-order mark");
    // The frames start after the byte that gives the byte order, 'L' or 'B'.
    FlacFrames frames(src + 1, src_len - 1, flac_block_size(dest_len, 2048));
    return frames.decode(dest, dest_len, src[0] == 'B', nullptr, error);
}

using BaseCodec = bool (*)(const u8*, u32, u8*, u32, std::string*);

// cdzl, cdzs, cdlz: a bit per frame whose sync and parity were dropped, the length of the compressed
// sectors (2 bytes, 3 for hunks of 64 KiB and more), the sectors, then the subcode.
bool cd_decompress(BaseCodec base, BaseCodec subcode, const u8* src, u32 src_len, u8* dest, u32 dest_len,
                   std::string* error)
{
    if (dest_len % kFrameBytes != 0)
        return set_error(error, "the hunk is not a whole number of CD frames");
    const u32 frames = dest_len / kFrameBytes;
    // One bit per frame, rounded up to whole bytes: 8 frames need 1 byte, 9 need 2.
    const u32 ecc_bytes = (frames + 7) / 8;
    // The width depends on the unpacked size: 26 frames (63648 bytes) use 2 bytes, 27 frames
    // (66096 bytes) use 3.
    const u32 length_bytes = dest_len < 65536 ? 2 : 3;
    const u32 header_bytes = ecc_bytes + length_bytes;
    if (src_len < header_bytes)
        return set_error(error, "the CD hunk header is truncated");
    u32 base_len = (u32(src[ecc_bytes]) << 8) | src[ecc_bytes + 1];
    if (length_bytes == 3)
        base_len = (base_len << 8) | src[ecc_bytes + 2];
    // src_len is at least header_bytes here, so the subtraction cannot wrap.
    if (base_len > src_len - header_bytes)
        return set_error(error, "the CD hunk's sector data is longer than the hunk");

    // Holds all sectors, then all subcode, as the two streams deliver them. `dest` is written only
    // after both have decoded.
    std::vector<u8> buffer;
    try {
        buffer.resize(dest_len);
    } catch (const std::bad_alloc&) {
        return set_error(error, "out of memory");
    }
    if (!base(src + header_bytes, base_len, buffer.data(), frames * kSectorBytes, error))
        return false;
    // The subcode has no stored length: it gets whatever input remains after the sectors.
    if (!subcode(src + header_bytes + base_len, src_len - header_bytes - base_len,
                 buffer.data() + frames * kSectorBytes, frames * kSubcodeBytes, error))
        return false;
    for (u32 n = 0; n < frames; n++) {
        u8* frame = dest + n * kFrameBytes;
        std::memcpy(frame, buffer.data() + n * kSectorBytes, kSectorBytes);
        std::memcpy(frame + kSectorBytes, buffer.data() + frames * kSectorBytes + n * kSubcodeBytes, kSubcodeBytes);
        // Flags run from the lowest bit up: frame 10 is bit 2 of byte 1. Sync and parity are
        // restored after the copy, which would otherwise overwrite them.
        if (src[n / 8] & (1u << (n % 8))) {
            std::memcpy(frame, kSync, sizeof kSync);
            cd_ecc_generate(frame);
        }
    }
    return true;
}

// cdfl: the sectors as big-endian FLAC, then the subcode as raw deflate.
bool cdfl_decompress(const u8* src, u32 src_len, u8* dest, u32 dest_len, std::string* error)
{
    if (dest_len % kFrameBytes != 0)
        return set_error(error, "the hunk is not a whole number of CD frames");
    const u32 frames = dest_len / kFrameBytes;
    std::vector<u8> buffer;
    try {
        buffer.resize(dest_len);
    } catch (const std::bad_alloc&) {
        return set_error(error, "out of memory");
    }
    // Unlike plain FLAC hunks there is no byte-order mark, so the frames begin at src[0]. For 8
    // frames, 18816 bytes make 4704 samples, halved to 2352.
    FlacFrames flac(src, src_len, flac_block_size(frames * kSectorBytes, kSectorBytes));
    u32 used = 0;
    if (!flac.decode(buffer.data(), frames * kSectorBytes, true, &used, error))
        return false;
    // Keeps src_len - used below from wrapping.
    if (used > src_len)
        return set_error(error, "the FLAC data runs past the hunk");
    if (!inflate_raw(src + used, src_len - used, buffer.data() + frames * kSectorBytes, frames * kSubcodeBytes, error))
        return false;
    // There are no flag bits in this format, so each sector is copied just as it was decoded.
    for (u32 n = 0; n < frames; n++) {
        std::memcpy(dest + n * kFrameBytes, buffer.data() + n * kSectorBytes, kSectorBytes);
        std::memcpy(dest + n * kFrameBytes + kSectorBytes, buffer.data() + frames * kSectorBytes + n * kSubcodeBytes,
                    kSubcodeBytes);
    }
    return true;
}

}  // namespace

// The header parser refuses images by this list, so it has to match the cases of
// chd_codec_decompress.
bool chd_codec_known(u32 codec)
{
    switch (codec) {
    case kChdCodecZlib:
    case kChdCodecZstd:
    case kChdCodecLzma:
    case kChdCodecFlac:
    case kChdCodecCdZlib:
    case kChdCodecCdZstd:
    case kChdCodecCdLzma:
    case kChdCodecCdFlac:
        return true;
    default:
        return false;
    }
}

// Spells the code as four characters, highest byte first: 0x63647A6C gives "cdzl" in quotes.
// Unprintable bytes become '?', which keeps error messages readable.
std::string chd_codec_name(u32 codec)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>(codec >> shift);
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return "\"" + name + "\"";
}

// Succeeds only if the codec yields exactly dest_len bytes. After a failure `dest` may be partly
// written.
bool chd_codec_decompress(u32 codec, const u8* src, u32 src_len, u8* dest, u32 dest_len, std::string* error)
{
    switch (codec) {
    case kChdCodecZlib:
        return inflate_raw(src, src_len, dest, dest_len, error);
    case kChdCodecZstd:
        return zstd_decompress(src, src_len, dest, dest_len, error);
    case kChdCodecLzma:
        return lzma_decompress(src, src_len, dest, dest_len, error);
    case kChdCodecFlac:
        return flac_decompress(src, src_len, dest, dest_len, error);
    case kChdCodecCdZlib:
        return cd_decompress(inflate_raw, inflate_raw, src, src_len, dest, dest_len, error);
    case kChdCodecCdZstd:
        return cd_decompress(zstd_decompress, zstd_decompress, src, src_len, dest, dest_len, error);
    case kChdCodecCdLzma:
        // With LZMA the subcode is still deflate, whereas the zstd variant uses zstd for both
        // parts.
        return cd_decompress(lzma_decompress, inflate_raw, src, src_len, dest, dest_len, error);
    case kChdCodecCdFlac:
        return cdfl_decompress(src, src_len, dest, dest_len, error);
    default:
        return set_error(error, "unknown codec");
    }
}

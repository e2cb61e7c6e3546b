// Images and packs that the HD texture tests write for themselves: encoded PNG, JPEG and WebP bytes,
// header-only PNGs of any claimed size, and "Hashes.ini" pack folders.
#pragma once

#include <stb/stb_image_write.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "psx_types.h"
#include "support/temp_dir.h"

namespace hd_test {

using Bytes = std::vector<unsigned char>;

inline void append_to(void* context, void* data, int size)
{
    Bytes* out = static_cast<Bytes*>(context);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    out->insert(out->end(), p, p + size);
}

// Pixels of `channels` bytes each, every byte `value` (alpha, when there is one, too).
inline Bytes png(int w, int h, int channels = 4, unsigned char value = 0x40)
{
    Bytes pixels(static_cast<size_t>(w) * h * channels, value);
    Bytes out;
    stbi_write_png_to_func(append_to, &out, w, h, channels, pixels.data(), w * channels);
    return out;
}

inline Bytes jpeg(int w, int h)
{
    Bytes pixels(static_cast<size_t>(w) * h * 3, 0x80);
    Bytes out;
    stbi_write_jpg_to_func(append_to, &out, w, h, 3, pixels.data(), 90);
    return out;
}

// Every byte `value`; with `noisy`, bytes that do not compress, so that the file is long.
inline Bytes webp(int w, int h, int channels = 4, unsigned char value = 0x60, bool noisy = false)
{
    Bytes pixels(static_cast<size_t>(w) * h * channels, value);
    for (size_t i = 0; noisy && i < pixels.size(); i++)
        pixels[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    uint8_t* encoded = nullptr;
    const size_t size = channels == 4 ? WebPEncodeLosslessRGBA(pixels.data(), w, h, w * 4, &encoded)
                                      : WebPEncodeLosslessRGB(pixels.data(), w, h, w * 3, &encoded);
    Bytes out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

inline Bytes animated_webp(int w, int h)
{
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(w, h, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    Bytes pixels(static_cast<size_t>(w) * h * 4, 0);
    int timestamp = 0;
    for (int frame = 0; frame < 2; frame++, timestamp += 100) {
        std::memset(pixels.data(), frame ? 0xFF : 0x10, pixels.size());
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = w;
        picture.height = h;
        WebPPictureImportRGBA(&picture, pixels.data(), w * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    WebPAnimEncoderAssemble(encoder, &data);
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);
    return out;
}

// The signature and an IHDR chunk claiming w x h RGBA pixels, and nothing else: enough for the header
// readers, which never look further.
inline Bytes png_header(u32 w, u32 h)
{
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (u32 v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<unsigned char>(v >> shift));
    for (unsigned char b : {8, 6, 0, 0, 0, 0, 0, 0, 0})
        out.push_back(b);
    return out;
}

inline void write(const std::string& path, const Bytes& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

inline void write_text(const std::string& path, const std::string& text)
{
    write(path, Bytes(text.begin(), text.end()));
}

}  // namespace hd_test

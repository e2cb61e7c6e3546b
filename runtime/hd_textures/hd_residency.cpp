// Which replacements were resident, kept beside a save state: the "PHDR" record that carries the
// "Hashes.ini" pack's tracking for the VRAM it was saved with, and the restage that rebuilds tracking
// from the uploads that matched a replacement after VRAM was replaced wholesale. Only the "Hashes.ini"
// pack keeps residency; the folder pack's tracking starts again from new uploads.
#include <cstdlib>
#include <new>
#include <vector>

#include "hd_textures/hd_residency_record.h"
#include "hd_textures/hd_session.h"

namespace {

// The session and VRAM that residency works on: a hashes pack over a bound VRAM; null otherwise.
HdSession* residency_session()
{
    HdSession* session = g_hd_session.session.get();
    return session && session->hashes_pack && g_hd_session.native_vram ? session : nullptr;
}

u32 vram_checksum() { return hd_texture_crc32_words_le(g_hd_session.native_vram, kHdVramWords); }

}  // namespace

extern "C" {

int gpu_hd_textures_residency_save(void** blob, size_t* length)
{
    if (!blob || !length)
        return 0;
    *blob = nullptr;
    *length = 0;
    HdSession* session = residency_session();
    if (!session)
        return 0;
    hd_session_sync("hd_residency");
    void* payload = nullptr;
    size_t payload_size = 0;
    if (!hd_texture_pack_tracking_state_save(session->hashes_pack, &payload, &payload_size))
        return 0;
    const int made = hd_residency_record_write(payload, payload_size, vram_checksum(),
                                               hd_texture_pack_identity(session->hashes_pack), blob, length);
    std::free(payload);
    return made;
}

int gpu_hd_textures_residency_load(const void* blob, size_t length)
{
    HdSession* session = residency_session();
    if (!blob || !session)
        return 0;
    hd_session_sync("hd_residency");
    const void* payload = nullptr;
    size_t payload_size = 0;
    if (!hd_residency_record_payload(blob, length, vram_checksum(), hd_texture_pack_identity(session->hashes_pack),
                                     &payload, &payload_size))
        return 0;
    return hd_texture_pack_tracking_state_load(session->hashes_pack, payload, payload_size);
}

void gpu_hd_textures_restage()
{
    HdSession* session = g_hd_session.session.get();
    if (!session)
        return;
    hd_session_reset_tracking(*session);
    const u16* vram = g_hd_session.native_vram;
    if (!session->hashes_pack || !vram)
        return;
    std::vector<u16> words;
    for (const std::array<u16, 4>& upload : session->uploads) {
        const int x = upload[0], y = upload[1], w = upload[2], h = upload[3];
        try {
            words.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        } catch (const std::bad_alloc&) {
            return;  // tracking stays reset: nothing wrong is drawn, replacements return on new uploads
        }
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                words[static_cast<size_t>(i) * w + j] = vram[((y + i) & 0x1FF) * 1024 + ((x + j) & 0x3FF)];
        // An upload the VRAM no longer holds is skipped but stays listed: a later restage may find it again.
        if (hd_texture_pack_has_texture(session->hashes_pack, hd_texture_crc32_words_le(words.data(), words.size())))
            hd_texture_pack_track_upload(session->hashes_pack, x, y, w, h, words.data(), words.size(), nullptr);
    }
}
}

// The texture-pack session as its two files share it: the session record, the service's file-level
// state and the steps both the entry points and the draw hooks take.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hd_textures/folder_pack.h"
#include "hd_textures/hashes_pack.h"
#include "hd_textures/hd_textures.h"

// One composed image of a draw covered by several replacement parts (or by one only in part): the draw's
// VRAM texels with the decoded parts drawn over them at the replacements' scale. A lease holds its own
// reference, so an evicted composition lives until its last lease is released.
struct Composition {
    std::vector<u64> signature;  // everything that decides the pixels
    std::vector<u8> pixels;      // RGBA8, width x height
    u32 width = 0;
    u32 height = 0;
    u64 key = 0;           // bit 63 set: never a decode handle
    u64 last_use = 0;      // the session's use clock
    u64 decoded_mask = 0;  // bit k: part k took part
};

struct HdSession {
    std::string folder;  // exactly as configured (UTF-8)
    HdTexturePack* hashes_pack = nullptr;
    FolderTexturePack* folder_pack = nullptr;  // never null in a live session
    u8 replacements = 0;
    u8 dump = 0;
    u8 dump_failed = 0;      // no draw is dumped until dumping is switched off and on again
    u8 copy_pending = 0;     // between a tracked copy's begin and end
    u8 dump_kinds_told = 0;  // the log has said which texture kinds this session's dumping writes
    std::vector<std::shared_ptr<Composition>> compositions;
    u64 composition_bytes = 0;
    u64 use_clock = 0;
    std::string last_error;
    std::deque<std::string> messages;  // handed-out diagnostic texts, each distinct one once, kept for their pointers
    std::vector<std::array<u16, 4>> uploads;  // uploads that matched a "Hashes.ini" replacement
    GpuHdTextureDiag statistics = {};

    HdSession() = default;
    HdSession(const HdSession&) = delete;
    HdSession& operator=(const HdSession&) = delete;
    ~HdSession();
};

struct HdSessionState {
    std::unique_ptr<HdSession> session;
    u64 generation = 1;
    u16* native_vram = nullptr;
    bool dumps_suppressed = false;
    u64 composition_serial = 0;
    HdTextureRendererOps renderer = {};
};

extern HdSessionState g_hd_session;

constexpr u64 kHdVramWords = 1024 * 512;

// The renderer table's slots; each does nothing (0) while empty.
void hd_session_sync(const char* tag);
void hd_session_clear_gl_cache();
void hd_session_set_mode(int on);

// On a thread other than the session's owner: queues `call` for the owner, waits until it has run and
// answers true. On the owner, or while no thread owns the session, answers false: the caller goes on.
bool hd_session_forward(const std::function<void()>& call);
u32 hd_session_queued_calls();  // calls waiting for the owner

constexpr u64 kMaxCompositionParts = 64;

// The decoded pixels of a draw's parts while it is composed; released when it goes.
struct DecodedParts {
    FolderTexturePixels slots[kMaxCompositionParts] = {};
    DecodedParts() = default;
    DecodedParts(const DecodedParts&) = delete;
    DecodedParts& operator=(const DecodedParts&) = delete;
    ~DecodedParts();
};

// Composition (composition.cpp), on the thread that runs renderer commands. The signature of a draw and
// its parts; the cached composition of that signature built from exactly the parts in `decoded_mask`;
// and the composition of the parts decoded so far (cached, or built and cached), null when none can be.
std::vector<u64> composition_signature(const HdSession& session, const HdTextureDrawQuery& query,
                                       const FolderTextureMatch* parts, u64 count);
std::shared_ptr<const Composition> find_composition(HdSession& session, const std::vector<u64>& signature,
                                                    u64 decoded_mask);
std::shared_ptr<const Composition> compose(HdSession& session, const HdTextureDrawQuery& query,
                                           const FolderTextureMatch* parts, u64 count, const DecodedParts& decoded,
                                           const std::vector<u64>& signature);

// Clears the GL cache, releases the compositions and forgets both packs' tracking; the list of matched
// uploads stays.
void hd_session_reset_tracking(HdSession& session);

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

struct HdSession {
    std::string folder;  // exactly as configured (UTF-8)
    HdTexturePack* hashes_pack = nullptr;
    FolderTexturePack* folder_pack = nullptr;  // never null in a live session
    u8 replacements = 0;
    u8 dump = 0;
    u8 dump_failed = 0;   // no draw is dumped until dumping is switched off and on again
    u8 copy_pending = 0;  // between a tracked copy's begin and end
    std::string last_error;
    std::deque<std::string> messages;         // handed-out diagnostic texts, kept for their pointers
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

// Clears the GL cache and forgets both packs' tracking; the list of matched uploads stays.
void hd_session_reset_tracking(HdSession& session);

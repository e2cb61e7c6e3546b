/*
 * Smooths the game's 3D motion in in-between passes by changing the matrices its GTE projection
 * commands use. While a capture runs, the hook records each RTPS and RTPT command with its input
 * vectors, caller and matrix; ending the capture pairs those records with the previous capture's.
 * In a render pass the same commands come again, and the hook finds each one's record and writes a
 * blend of its two matrices into the GTE registers. The order is capture begin and end outside a
 * pass, then replay begin and end within one, as often as there are passes. One history at a time
 * is active, through a pointer shared with the hook.
 */
#include "framegen/projection.h"

#include <atomic>
#include <cmath>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/service_framegen.h"
#include "devices/gte.h"
#include "framegen/motion.h"
#include "psx_cpu.h"

namespace {

constexpr u32 kMaxCapacity = 0x40000;
constexpr double kMaxTurn = 1.2;  // radians between two frames that still blend
constexpr u32 kCtrlBase = 32;     // GTE control register n is cop2 word 32 + n

}  // namespace

// One recorded projection; for RTPS the second and third vectors are zero.
struct Projection {
    u64 key;
    u32 vxy0, vz0, vxy1, vz1, vxy2, vz2;  // the input vectors, VZ zero-extended from 16 bits
    u32 return_address;                   // ra of the calling guest code, physical
    u32 command;
    PSXMotionMatrix current;   // the rotation and translation registers as the command found them
    PSXMotionMatrix previous;  // the matched record's of the frame before; zero until matched
    u8 blendable;
};

// Capturing and replaying exclude each other, as beginning one clears the other. After a capture
// ends, captured equals matched + unmatched + rejected; moved is a part of matched, and overflow
// counts commands that found no room.
struct ProjectionHistory {
    // Links every living history, so that a session reset reaches them all.
    ProjectionHistory* next;
    u32 capacity;
    std::vector<Projection> current, previous;
    // From key to the positions of its records, in order: of the previous frame while matching, of the
    // current one for replay.
    std::unordered_map<u64, std::vector<u32>> index;
    // One mark per record, of the previous frame while matching and of the current one in replay,
    // so that no record serves two commands.
    std::vector<u8> used;
    u32 captured, matched, moved, unmatched, rejected, overflow, replayed;
    // Ready means that the last finished capture was complete and not empty, so the next one may
    // be matched against it.
    u8 capturing, replaying, ready;
    double phase;
};

namespace {

ProjectionHistory* s_histories;
// Written with release ordering with the hook pointer; the GTE reads both plainly on the same thread.
std::atomic<ProjectionHistory*> s_active{nullptr};

// The history is stored before the hook, so a hook that can be called finds it. Arming replaces
// whichever history was active.
void arm(ProjectionHistory* h)
{
    s_active.store(h, std::memory_order_release);
    __atomic_store_n(&g_psx_projection_command, &psx_projection_command, __ATOMIC_RELEASE);
}

void disarm()
{
    s_active.store(nullptr, std::memory_order_release);
    __atomic_store_n(&g_psx_projection_command, nullptr, __ATOMIC_RELEASE);
}

// Ending or destroying one history must not switch off another that was armed since.
void disarm_if_active(const ProjectionHistory* h)
{
    if (s_active.load(std::memory_order_relaxed) == h)
        disarm();
}

bool same_matrix(const PSXMotionMatrix& a, const PSXMotionMatrix& b)
{
    for (int i = 0; i < 9; i++)
        if (a.m[i] != b.m[i])
            return false;
    return a.t[0] == b.t[0] && a.t[1] == b.t[1] && a.t[2] == b.t[2];
}

// The matrix is left out of the hash: the same call must get the same key in two frames although
// its object has moved.
u64 projection_key(const Projection& p, bool triple)
{
    u64 h = 0x14650FB0739D0383ull;
    const auto mix = [&h](u32 v) { h = (h ^ v) * 0x100000001B3ull; };
    mix(p.return_address);
    mix(p.command);
    mix(p.vxy0);
    mix(p.vz0);
    if (triple) {
        mix(p.vxy1);
        mix(p.vz1);
        mix(p.vxy2);
        mix(p.vz2);
    }
    return h;
}

// Different calls can share a key, so a key match counts only after this full comparison.
bool same_call(const Projection& a, const Projection& b)
{
    return a.return_address == b.return_address && a.command == b.command && a.vxy0 == b.vxy0 && a.vz0 == b.vz0 &&
           a.vxy1 == b.vxy1 && a.vz1 == b.vz1 && a.vxy2 == b.vxy2 && a.vz2 == b.vz2;
}

PSXMotionMatrix registers_matrix(const CPUState* cpu)
{
    const u32* c = cpu->cop2 + kCtrlBase;
    PSXMotionMatrix m{};
    for (int i = 0; i < 4; i++) {
        // Each word holds two signed elements, the low half first: 0xF0001000 gives 4096 and then
        // -4096. The ninth element has a word of its own.
        m.m[2 * i] = static_cast<s16>(c[GTE_RT11RT12 + i] & 0xFFFF);
        m.m[2 * i + 1] = static_cast<s16>(c[GTE_RT11RT12 + i] >> 16);
    }
    m.m[8] = static_cast<s16>(c[GTE_RT33] & 0xFFFF);
    for (int i = 0; i < 3; i++)
        m.t[i] = static_cast<s32>(c[GTE_TRX + i]);
    return m;
}

void write_registers(CPUState* cpu, const PSXMotionMatrix& m)
{
    u32* c = cpu->cop2 + kCtrlBase;
    // Both halves go through u16, as the sign bits of a negative low element would otherwise
    // overwrite the high one. RT33 is sign-extended over its whole word instead.
    for (int i = 0; i < 4; i++)
        c[GTE_RT11RT12 + i] = static_cast<u16>(m.m[2 * i]) | static_cast<u32>(static_cast<u16>(m.m[2 * i + 1])) << 16;
    c[GTE_RT33] = static_cast<u32>(static_cast<s32>(m.m[8]));
    for (int i = 0; i < 3; i++)
        c[GTE_TRX + i] = static_cast<u32>(m.t[i]);
}

Projection record_of(const CPUState* cpu, u32 command, bool triple)
{
    const u32* d = cpu->cop2;
    Projection p{};
    p.vxy0 = d[GTE_VXY0];
    p.vz0 = d[GTE_VZ0] & 0xFFFF;
    if (triple) {
        p.vxy1 = d[GTE_VXY1];
        p.vz1 = d[GTE_VZ1] & 0xFFFF;
        p.vxy2 = d[GTE_VXY2];
        p.vz2 = d[GTE_VZ2] & 0xFFFF;
    }
    // The segment bits are dropped, so code running at 0x80012340 and at 0xA0012340 counts as the
    // same caller.
    p.return_address = cpu->gpr[31] & 0x1FFFFFFF;
    p.command = command;
    p.current = registers_matrix(cpu);
    p.key = projection_key(p, triple);
    return p;
}

void zero_counters(ProjectionHistory* h)
{
    h->captured = h->matched = h->moved = h->unmatched = h->rejected = h->overflow = h->replayed = 0;
}

void index_records(ProjectionHistory* h, const std::vector<Projection>& records)
{
    h->index.clear();
    for (u32 i = 0; i < records.size(); i++)
        h->index[records[i].key].push_back(i);
}

// D: the rotation elements' differences in sixteenths, squared, and the translations', squared.
double distance(const PSXMotionMatrix& a, const PSXMotionMatrix& b)
{
    double sum = 0;
    for (int i = 0; i < 9; i++) {
        const double d = (static_cast<double>(a.m[i]) - b.m[i]) / 16;
        sum += d * d;
    }
    for (int i = 0; i < 3; i++) {
        const double d = static_cast<double>(a.t[i]) - b.t[i];
        sum += d * d;
    }
    return sum;
}

// Repeated identical calls, such as one model drawn in two places, share a key; the unused
// candidate with the nearest matrix is taken, and on a tie the earliest.
void match_record(ProjectionHistory* h, Projection& p, u32 frames, double max_move)
{
    const auto it = h->index.find(p.key);
    u32 best = UINT32_MAX;
    double best_distance = INFINITY;
    if (it != h->index.end())
        for (u32 position : it->second) {
            const Projection& q = h->previous[position];
            if (h->used[position] || !same_call(p, q))
                continue;
            const double d = distance(p.current, q.current);
            if (best == UINT32_MAX || d < best_distance) {
                best = position;
                best_distance = d;
            }
        }
    if (best == UINT32_MAX) {
        h->unmatched++;
        return;
    }
    // Taken even if the pair is rejected below, so a later record cannot claim it.
    h->used[best] = 1;
    p.previous = h->previous[best].current;
    // The limit holds for each axis and grows with the gap: a max_move of 100 over 2 frames
    // accepts a change of 200 and rejects 201.
    const double limit = max_move * frames;
    for (int i = 0; i < 3; i++)
        if (std::fabs(static_cast<double>(p.current.t[i]) - p.previous.t[i]) > limit) {
            h->rejected++;
            return;
        }
    PSXMotionMatrix half;
    // A trial at the midpoint: only its success counts, and the matrix is discarded.
    if (!psx_motion_blend_matrix(&p.previous, &p.current, 0.5, kMaxTurn, &half)) {
        h->rejected++;
        return;
    }
    p.blendable = 1;
    h->matched++;
    if (!same_matrix(p.previous, p.current))
        h->moved++;
}

// Returns 1 only when it changed the registers. The pass must repeat the call with the matrix that
// was captured; otherwise nothing is replaced.
int replay(ProjectionHistory* h, CPUState* cpu, const Projection& asked)
{
    const auto it = h->index.find(asked.key);
    if (it == h->index.end())
        return 0;
    for (u32 position : it->second) {
        if (position >= h->current.size() || position >= h->used.size() || h->used[position])
            continue;
        const Projection& p = h->current[position];
        if (!same_call(p, asked) || !same_matrix(p.current, asked.current))
            continue;
        // Marked before the tests below, so that the next identical call goes on to the next
        // duplicate even when this one needs no blend.
        h->used[position] = 1;
        if (!p.blendable || same_matrix(p.previous, p.current))
            return 0;
        PSXMotionMatrix blended;
        psx_motion_blend_matrix(&p.previous, &p.current, h->phase, kMaxTurn, &blended);
        write_registers(cpu, blended);
        h->replayed++;
        return 1;
    }
    return 0;
}

}  // namespace

ProjectionHistory* psx_projection_create(u32 capacity)
{
    if (capacity == 0 || capacity > kMaxCapacity)
        return nullptr;
    ProjectionHistory* h = nullptr;
    try {
        h = new ProjectionHistory{};
        h->capacity = capacity;
        // Reserving both vectors now means that recording never reallocates in the middle of a
        // frame, since the hook stops at the capacity and the two only swap buffers.
        h->current.reserve(capacity);
        h->previous.reserve(capacity);
        h->used.reserve(capacity);
        h->phase = 1.0;
    } catch (const std::bad_alloc&) {
        // The history joins the list only after this block, so a failed one can simply be deleted;
        // h is still null if the first allocation threw.
        delete h;
        return nullptr;
    }
    h->next = s_histories;
    s_histories = h;
    return h;
}

void psx_projection_destroy(ProjectionHistory* history)
{
    if (!history)
        return;
    // The hook must let go of the history before its memory is freed.
    disarm_if_active(history);
    for (ProjectionHistory** link = &s_histories; *link; link = &(*link)->next)
        if (*link == history) {
            *link = history->next;
            break;
        }
    delete history;
}

// The history stays in the list with its capacity. As ready is cleared, the next capture is wholly
// unmatched and blending can resume with the one after it.
void psx_projection_invalidate(ProjectionHistory* history)
{
    if (!history)
        return;
    disarm_if_active(history);
    history->current.clear();
    history->previous.clear();
    history->index.clear();
    history->used.clear();
    zero_counters(history);
    history->capturing = history->replaying = history->ready = 0;
}

void psx_projection_reset_session()
{
    for (ProjectionHistory* h = s_histories; h; h = h->next)
        psx_projection_invalidate(h);
    disarm();
}

void psx_projection_capture_begin(ProjectionHistory* history)
{
    if (!history || g_psx_render_pass_active)
        return;
    // The last capture becomes the one to match against, and the older buffer is emptied for
    // reuse.
    history->current.swap(history->previous);
    history->current.clear();
    zero_counters(history);
    history->capturing = 1;
    history->replaying = 0;
    arm(history);
}

void psx_projection_capture_end(ProjectionHistory* history, u32 frames, double max_move)
{
    if (!history)
        return;
    ProjectionHistory* h = history;
    h->capturing = 0;
    disarm_if_active(h);
    h->captured = static_cast<u32>(h->current.size());
    h->index.clear();
    // Without a usable pair of captures nothing is matched, so nothing blends. With a capacity of
    // 100 and 103 commands, captured and unmatched are 100, overflow is 3, and the next capture is
    // not matched either.
    if (frames < 1 || frames > 8 || !h->ready || h->overflow) {
        h->unmatched = h->captured;
    } else {
        index_records(h, h->previous);
        h->used.assign(h->previous.size(), 0);
        for (Projection& p : h->current)
            match_record(h, p, frames, max_move);
    }
    // Set only after matching, which needs the old value: that one describes the previous capture.
    h->ready = h->overflow == 0 && h->captured > 0;
    index_records(h, h->current);
}

void psx_projection_replay_begin(ProjectionHistory* history, u32 phase)
{
    if (!history || !g_psx_render_pass_active)
        return;
    history->capturing = 0;
    history->replaying = 1;
    // Every pass starts with all records unused, so several passes can replay the same capture.
    history->used.assign(history->current.size(), 0);
    // The phase is a 16-bit fraction: 32768 becomes 0.5, and 65536 or more becomes 1.
    history->phase = (phase < 65536 ? phase : 65536) / 65536.0;
    history->replayed = 0;
    arm(history);
}

void psx_projection_replay_end(ProjectionHistory* history)
{
    if (!history)
        return;
    history->replaying = 0;
    disarm_if_active(history);
}

void psx_projection_stats(const ProjectionHistory* history, ProjectionStats* out)
{
    if (!out)
        return;
    *out = {};
    if (!history)
        return;
    *out = {history->captured, history->matched,  history->moved,   history->unmatched,
            history->rejected, history->overflow, history->replayed};
}

// The hook itself: 1 means that the rotation and translation registers now hold a blend, 0 that
// they are untouched. Operations other than 0x01 and 0x30 are ignored.
int psx_projection_command(CPUState* cpu, u32 command)
{
    ProjectionHistory* h = s_active.load(std::memory_order_relaxed);
    const u32 op = command & 0x3F;
    if (!h || !cpu || (op != 0x01 && op != 0x30))
        return 0;
    const bool in_pass = g_psx_render_pass_active != 0;
    // A replay still on after its pass has ended is stopped here, so that the game's own
    // projections are not altered.
    if (h->replaying && !in_pass) {
        h->replaying = 0;
        disarm();
        return 0;
    }
    const Projection asked = record_of(cpu, command, op == 0x30);
    // Commands issued inside a pass are not recorded, so a capture holds only the game's own
    // frame.
    if (!in_pass && h->capturing) {
        if (h->current.size() >= h->capacity)
            h->overflow++;
        else
            h->current.push_back(asked);
        return 0;
    }
    if (in_pass && h->replaying)
        return replay(h, cpu, asked);
    return 0;
}

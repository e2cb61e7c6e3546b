/*
 * Gives single interpreted instructions their widescreen results. The ws_interp hooks take an
 * instruction's address together with its plain result or operands, and hand back that result or a
 * replacement when the address is a site. Some sites are found here: a detector reads the RAM
 * words around the address, looks for a code pattern and caches its verdict under the address, the
 * word and the code generation. The automatic filter consults those caches without scanning, and
 * words it rules out are noted per page in g_ws_quiet. The caches, their scan buffers and the
 * quiet page are plain globals, so one scan must finish before the next starts.
 */
#include "execution/interpreter_ws.h"

#include <algorithm>
#include <iterator>

#include "core/code_tracking.h"
#include "psx_memory_map.h"
#include "widescreen/ws_auto_cull.h"
#include "widescreen/ws_cone_sites.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_cull_sites.h"

// Guest address range taken from the registers at the last backdrop site that passed the index
// check in ws_interp_backdrop. Both stay 0 until then.
u32 g_ws_backdrop_lo = 0, g_ws_backdrop_hi = 0;
// Counts detector scans. Each one replaces a cache entry, so a changed count tells holders of
// earlier verdicts that the entry behind them may be gone.
u32 g_ws_detector_fills = 0;
// The page starts as all ones, which no pc >> 12 can equal (at most 0xFFFFF), so the first use
// always resets the record.
WsQuietWords g_ws_quiet = {~0u, 0, 0, 0, {}, {}};

namespace {

// The widest window is 512 bytes before the address and 516 from it on: 1028 bytes, or 257 words.
// Raising either distance means raising kScanWords too, or fill_window cuts the end off.
constexpr int kCacheSize = 8192, kScanWords = 257, kMaxBackdropSites = 32;
// kCameraHalf is the upper halfword of the little-endian word at kCameraWord. The tracer matches
// guest loads of the half, while the hook reads the whole word and shifts it down.
constexpr u32 kMagicDiv = 0x66666667, kCameraHalf = 0x1F800176, kCameraWord = 0x1F800174;

// A verdict is good only while address, word and code generation all match. The word covers just
// the instruction itself; changes to its neighbours in the window show only through the
// generation.
struct CullCacheEntry {
    u32 pc, gen, word;
    s8 answer;
};
// kind is 0 for no site, 1 for the left edge and 2 for the right edge. extent is the distance
// between the two edges, the same in both entries of a pair.
struct BackdropCacheEntry {
    u32 pc, gen, word;
    u8 kind;
    s16 extent;
};

// Two tables of one shape, because the two detectors ask different questions and an answer to one
// must not be read as the other's. Each table carries its own scan buffer, overwritten by every
// miss.
struct {
    CullCacheEntry cache[kCacheSize];
    u32 words[kScanWords];
} s_cull_bltz = {}, s_cull = {};

struct {
    BackdropCacheEntry cache[kCacheSize];
    u32 words[kScanWords];
} s_backdrop = {};

// Sign-extends an immediate into unsigned arithmetic: 0xFFFF becomes 0xFFFFFFFF, so adding it
// subtracts 1 by wraparound.
inline u32 sext16(u32 w) { return static_cast<u32>(static_cast<s32>(static_cast<s16>(w & 0xFFFF))); }
inline u32 op_of(u32 w) { return w >> 26; }
inline u32 rs_of(u32 w) { return (w >> 21) & 31; }
inline u32 rt_of(u32 w) { return (w >> 16) & 31; }
inline u32 rd_of(u32 w) { return (w >> 11) & 31; }
inline u32 funct_of(u32 w) { return w & 0x3F; }

// A RAM word at a physical address below the RAM size (the caller checks).
inline u32 ram_word(u32 phys) { return psx_load_le32(ram + (phys & g_psx_ram_mask)); }

// Fills `words` from max(0, phys - 512) up to min(phys + `after`, RAM size); returns the count and the
// start.
int fill_window(u32 phys, u32 after, u32* words, u32* start)
{
    // Near the bottom of RAM the window is cut short, so the instruction is not always at index
    // 128. At 0x10000 the start is 0xFE00 and the index 128; at 0x100 the start is 0 and the index
    // 64. Callers must work it out from the returned start.
    const u32 lo = phys >= 512 ? phys - 512 : 0;
    const u32 hi = std::min<u32>(phys + after, g_psx_ram_size);
    int n = 0;
    for (u32 a = lo; a < hi && n < kScanWords; a += 4)
        words[n++] = ram_word(a);
    *start = lo;
    return n;
}

// Looks the address up and runs `scan` over the surrounding words only on a miss. The segment bits
// are masked off for the RAM access but kept in the key, so two spellings of one address use the
// same slot and displace each other.
template <class Table, class Scan>
int cached_cull_answer(Table& t, u32 pc, Scan scan)
{
    const u32 phys = pc & 0x1FFFFFFC;
    if (phys >= g_psx_ram_size)
        return 0;
    const u32 word = ram_word(phys);
    // Direct-mapped on the word address: 8192 slots span 32 KiB, so 0x80010000 and 0x80018000 both
    // land in slot 0 and evict one another. That costs a rescan, never a wrong answer, since the
    // full pc is compared.
    CullCacheEntry& e = t.cache[(pc >> 2) & (kCacheSize - 1)];
    if (e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word && e.answer >= 0)
        return e.answer;
    u32 start;
    const int n = fill_window(phys, 512, t.words, &start);
    const int answer = scan(t.words, n, static_cast<int>((phys - start) / 4));
    e = {pc, g_dirty_ram_code_gen, word, static_cast<s8>(answer ? 1 : 0)};
    g_ws_detector_fills++;
    return e.answer;
}

// The register an instruction writes (0 for none); JAL and JALR are told apart by the callers.
u32 written_register(u32 w)
{
    const u32 op = op_of(w);
    if (op == 0) {
        const u32 f = funct_of(w);
        // JR, SYSCALL, BREAK, MTHI, MTLO and the multiply and divide group write no general
        // register, whatever their rd field holds.
        if (f == 0x08 || f == 0x0C || f == 0x0D || f == 0x11 || f == 0x13 || (f >= 0x18 && f <= 0x1B))
            return 0;
        return rd_of(w);
    }
    // The linking forms of REGIMM (BLTZAL, BGEZAL) have bit 4 of rt set and write the return
    // address to r31.
    if (op == 1)
        return (rt_of(w) & 0x10) ? 31 : 0;
    if (op == 3)
        return 31;
    if (op >= 0x08 && op <= 0x0F)
        return rt_of(w);
    // MFC0, CFC0, MFC2 and CFC2: the moves from a coprocessor put their result in rt.
    if ((op == 0x10 || op == 0x12) && (rs_of(w) == 0 || rs_of(w) == 2))
        return rt_of(w);
    if (op >= 0x20 && op <= 0x26)
        return rt_of(w);
    return 0;
}

inline bool is_call(u32 w) { return op_of(w) == 3 || (op_of(w) == 0 && funct_of(w) == 0x09); }
inline bool is_plain_jump(u32 w) { return op_of(w) == 2; }
inline bool is_conditional_branch(u32 w) { return op_of(w) == 1 || (op_of(w) >= 4 && op_of(w) <= 7); }
inline bool is_control_transfer(u32 w)
{
    const u32 op = op_of(w);
    return (op >= 1 && op <= 7) || (op == 0 && (funct_of(w) == 8 || funct_of(w) == 9));
}
// s0 to s7, which a called function must preserve by the MIPS calling convention. A backward trace
// may therefore look past a call for these registers only.
inline bool is_saved_register(u32 r) { return r >= 16 && r <= 23; }
// An ADDU or OR with one $zero operand: the register it copies, or -1.
int copy_source(u32 w)
{
    if (op_of(w) != 0 || (funct_of(w) != 0x21 && funct_of(w) != 0x25))
        return -1;
    // With both operands $zero this returns 0, meaning a copy of r0. Callers must test for >= 0,
    // not for nonzero.
    if (rt_of(w) == 0)
        return static_cast<int>(rs_of(w));
    if (rs_of(w) == 0)
        return static_cast<int>(rt_of(w));
    return -1;
}

// Walking back from words[k] across an unconditional J: the path came through the one conditional
// branch whose target is the word after the J's delay slot. Its index, or -1.
int branch_into(const u32* words, int count, int jump_index)
{
    // A branch at index i goes to i + 1 + offset. For a J at 20 the target is 22, so a branch at
    // 10 with offset 11 matches. Two such branches would leave the path ambiguous, hence -1.
    const int target = jump_index + 2;
    int found = -1;
    for (int i = 0; i < count; ++i) {
        if (!is_conditional_branch(words[i]) || i + 1 + static_cast<int>(static_cast<s32>(sext16(words[i]))) != target)
            continue;
        if (found >= 0)
            return -1;
        found = i;
    }
    return found;
}

// The nearest writer of `reg` before words[index], not below `low`: its index, or -1 when the scan
// fails (a call clobbers the register, a jump with no single way in, or the window ends).
int nearest_writer(const u32* words, int count, int index, int low, u32 reg)
{
    // The callers sort out register 0 beforehand. That matters because written_register returns 0
    // for "writes nothing", which would otherwise match the first store or branch met.
    for (int k = index - 1; k >= low; --k) {
        const u32 w = words[k];
        if (is_call(w)) {
            if (!is_saved_register(reg))
                return -1;
            continue;
        }
        if (is_plain_jump(w)) {
            const int b = branch_into(words, count, k);
            if (b < 0)
                return -1;
            k = b;  // the loop steps to the word before the branch
            continue;
        }
        if (written_register(w) == reg)
            return k;
    }
    return -1;
}

// Whether the load `w` at index k reads the camera halfword: its base register must trace to a
// constant that gives kCameraHalf with the offset added, as LUI 0x1F80 followed by a load at
// offset 0x176 does.
bool camera_base(const u32* words, int count, int k, int low, u32 w)
{
    u32 c = 0;
    return psx_ws_bd_constant(words, count, k, low, rs_of(w), 4, &c) && c + sext16(w) == kCameraHalf;
}

// index counts words from the start of the scanned window, not from the instruction being asked
// about.
struct BackdropSite {
    int index;
    u8 kind;
    s16 extent;
};

// The shape SLL r, r, 16; BGEZ r, +3; ADDIU ...; ADDU x, zero, zero that follows a copy of q.
bool is_sign_fix_idiom(const u32* words, int count, int i)
{
    if (i + 3 >= count)
        return false;
    const u32 sll = words[i], bgez = words[i + 1], addiu = words[i + 2], clear = words[i + 3];
    return op_of(sll) == 0 && funct_of(sll) == 0 && ((sll >> 6) & 31) == 16 && op_of(bgez) == 1 && rt_of(bgez) == 1 &&
           (bgez & 0xFFFF) == 3 && op_of(addiu) == 9 && op_of(clear) == 0 && funct_of(clear) == 0x21 &&
           rs_of(clear) == 0 && rt_of(clear) == 0;
}

// Records the two edge sites after the SRA at `sra` that adds to q, when their immediates differ.
int edge_sites_after(const u32* words, int count, int sra, u32 q, BackdropSite* out, int room)
{
    int found_index[2] = {}, found = 0;
    s32 found_imm[2] = {};
    u32 first_dest = 0;
    // The search covers the eight words after the SRA, fewer at the end of the window.
    int end = std::min(count, sra + 9);
    for (int i = sra + 1; i < end && found < 2; ++i) {
        const u32 w = words[i];
        if (is_control_transfer(w)) {
            if (!is_plain_jump(w))
                break;
            end = std::min(end, i + 2);  // the delay slot, then the end
            continue;
        }
        u32 dest = 0;
        s32 imm = 0;
        bool edge = false;
        // An edge is q plus an immediate, or a bare copy of q, which counts as an immediate of 0.
        if ((op_of(w) == 8 || op_of(w) == 9) && rs_of(w) == q) {
            dest = rt_of(w);
            imm = static_cast<s32>(sext16(w));
            edge = true;
        } else if (copy_source(w) == static_cast<int>(q)) {
            dest = rd_of(w);
            edge = true;
        }
        const int at = i;
        if (edge && copy_source(w) >= 0 && is_sign_fix_idiom(words, count, i + 1)) {
            i += 4;  // the idiom's branch is part of the copy, not a control transfer of the scan
            end = std::min(count, end + 4);
        }
        // A first edge written into q itself is passed over, as later words would no longer read
        // the quotient. A second edge into the first one's register would overwrite it, so it is
        // no pair either.
        if (!edge || dest == 0 || (found == 0 && dest == q) || (found == 1 && dest == first_dest))
            continue;
        if (found == 0)
            first_dest = dest;
        found_index[found] = at;
        found_imm[found] = imm;
        ++found;
    }
    if (found < 2 || found_imm[0] == found_imm[1] || room < 2)
        return 0;
    // The smaller immediate is the left edge, in whichever order the code computes them. With -2
    // and 21, the word adding -2 becomes kind 1, the other kind 2, and both get extent 23.
    const int left = found_imm[0] < found_imm[1] ? 0 : 1;
    const s16 extent = static_cast<s16>(found_imm[1 - left] - found_imm[left]);
    out[0] = {found_index[left], 1, extent};
    out[1] = {found_index[1 - left], 2, extent};
    return 2;
}

// Finds each signed division of a camera-derived value by 80, done as a multiplication, and
// records the two edge computations that follow. Multiplying by 0x66666667 and taking HI scales by
// about 0.4, and the shift by 5 divides by 32: 800 gives HI 320, then 10.
int classify_backdrop(const u32* words, int count, BackdropSite* out)
{
    int n = 0;
    // Sites are added in pairs, so the loop stops while there is still room for two.
    for (int i = 0; i < count && n + 2 <= kMaxBackdropSites; ++i) {
        const u32 w = words[i];
        if (op_of(w) != 0 || funct_of(w) != 0x18 || rs_of(w) == rt_of(w))
            continue;
        const int low = std::max(0, i - 48);
        // MULT is commutative, so the constant may be in either operand; the other one must then
        // trace back to the camera.
        for (int order = 0; order < 2; ++order) {
            const u32 first = order ? rt_of(w) : rs_of(w), second = order ? rs_of(w) : rt_of(w);
            u32 c = 0;
            if (!psx_ws_bd_constant(words, count, i, low, first, 4, &c) || c != kMagicDiv)
                continue;
            if (!psx_ws_bd_camera(words, count, i, low, second, 8))
                continue;
            int h = -1, sra = -1;
            u32 q = 0;
            // HI must be fetched and shifted within 16 words and before any control transfer, so
            // that the quotient surely belongs to this MULT.
            for (int j = i + 1; j <= i + 16 && j < count; ++j) {
                const u32 x = words[j];
                if (is_control_transfer(x))
                    break;
                if (h < 0 && op_of(x) == 0 && funct_of(x) == 0x10) {
                    h = static_cast<int>(rd_of(x));
                } else if (h >= 0 && op_of(x) == 0 && funct_of(x) == 0x03 && rt_of(x) == static_cast<u32>(h) &&
                           ((x >> 6) & 31) == 5) {
                    sra = j;
                    q = rd_of(x);
                    break;
                }
            }
            if (sra < 0)
                continue;
            n += edge_sites_after(words, count, sra, q, out + n, kMaxBackdropSites - n);
            break;
        }
    }
    return n;
}

}  // namespace

// ---- tracers ----

int psx_ws_bd_constant(const u32* words, int count, int index, int low, u32 reg, int depth, u32* out)
{
    // Register 0 is a known constant at any depth, so it is answered before the depth limit. *out
    // is written only on success.
    if (reg == 0) {
        *out = 0;
        return 1;
    }
    if (depth <= 0)
        return 0;
    // The recursion goes on from the writer's own index, so an instruction that updates its own
    // source finds the earlier value. For LUI r, 0x6666 then ORI r, r, 0x6667 the ORI is met
    // first, the LUI supplies 0x66660000, and the result is 0x66666667.
    const int k = nearest_writer(words, count, index, low, reg);
    if (k < 0)
        return 0;
    const u32 w = words[k];
    u32 base = 0;
    switch (op_of(w)) {
    case 0x0F:
        *out = (w & 0xFFFF) << 16;
        return 1;
    case 0x0D:
        if (!psx_ws_bd_constant(words, count, k, low, rs_of(w), depth - 1, &base))
            return 0;
        *out = base | (w & 0xFFFF);
        return 1;
    case 0x09:
        if (!psx_ws_bd_constant(words, count, k, low, rs_of(w), depth - 1, &base))
            return 0;
        *out = base + sext16(w);
        return 1;
    default:
        break;
    }
    const int src = copy_source(w);
    if (src >= 0)
        return psx_ws_bd_constant(words, count, k, low, static_cast<u32>(src), depth - 1, out);
    return 0;
}

// Tells whether a register derives from the camera halfword through additions, copies or
// subtractions. Of a sum either operand may carry it; of SUBU only the minuend counts, since a
// subtracted camera would run the other way.
int psx_ws_bd_camera(const u32* words, int count, int index, int low, u32 reg, int depth)
{
    if (reg == 0 || depth <= 0)
        return 0;
    const int k = nearest_writer(words, count, index, low, reg);
    if (k < 0)
        return 0;
    const u32 w = words[k];
    const u32 op = op_of(w);
    if (op == 0x21 || op == 0x25)
        return camera_base(words, count, k, low, w) ? 1 : 0;
    if (op == 0x08 || op == 0x09)
        return psx_ws_bd_camera(words, count, k, low, rs_of(w), depth - 1);
    if (op == 0) {
        const u32 f = funct_of(w);
        if (f == 0x21 || (f == 0x25 && copy_source(w) >= 0))
            return psx_ws_bd_camera(words, count, k, low, rs_of(w), depth - 1) ||
                   psx_ws_bd_camera(words, count, k, low, rt_of(w), depth - 1);
        if (f == 0x23)
            return psx_ws_bd_camera(words, count, k, low, rs_of(w), depth - 1);
    }
    return 0;
}

// ---- caches ----

int ws_cull_site(u32 pc)
{
    // The detector judges the window as a whole and ignores the position, so the caller has to
    // check the instruction's own form first.
    return cached_cull_answer(s_cull, pc,
                              [](const u32* words, int n, int) { return psx_ws_func_has_screen_cull(words, n); });
}

int ws_cull_bltz_site(u32 pc)
{
    return cached_cull_answer(s_cull_bltz, pc, [](const u32* words, int n, int at) {
        return psx_ws_func_has_screen_cull(words, n) && psx_ws_cull_bltz_at(words, n, at);
    });
}

int ws_backdrop_site_kind(u32 pc, s32* extent)
{
    const u32 phys = pc & 0x1FFFFFFC;
    if (phys >= g_psx_ram_size)
        return 0;
    const u32 word = ram_word(phys);
    BackdropCacheEntry& e = s_backdrop.cache[(pc >> 2) & (kCacheSize - 1)];
    // A zeroed entry would look like a valid "no site" for address 0, so pc 0 never hits and is
    // scanned each time.
    if (!(e.pc == pc && e.gen == g_dirty_ram_code_gen && e.word == word && e.pc != 0)) {
        u32 start;
        const int n = fill_window(phys, 516, s_backdrop.words, &start);
        BackdropSite sites[kMaxBackdropSites];
        const int found = classify_backdrop(s_backdrop.words, n, sites);
        const int at = static_cast<int>((phys - start) / 4);
        // The entry is stored as "no site" first and upgraded only if the scan lists this very
        // index. Other sites found in the same window are not cached; they get their own scan.
        e = {pc, g_dirty_ram_code_gen, word, 0, 0};
        g_ws_detector_fills++;
        for (int i = 0; i < found; ++i)
            if (sites[i].index == at) {
                e.kind = sites[i].kind;
                e.extent = sites[i].extent;
            }
    }
    if (extent)
        *extent = e.extent;
    return e.kind;
}

// A filter that never scans. It returns false when the instruction's form cannot be an automatic
// site, its detector is off, or the cache holds a current "no site". A missing or stale entry
// gives true, so that the full hook runs and fills it.
bool ws_word_auto_may_hook(u32 pc, u32 word)
{
    const u32 phys = pc & 0x1FFFFFFC, slot = (pc >> 2) & (kCacheSize - 1), op = op_of(word);
    // Past the RAM every detector answers no site.
    if (phys >= g_psx_ram_size)
        return false;
    // ADDI, ADDIU, ADDU and OR are the only forms edge_sites_after can record.
    if (op == 0x08 || op == 0x09 || (op == 0 && (funct_of(word) == 0x21 || funct_of(word) == 0x25))) {
        const BackdropCacheEntry& e = s_backdrop.cache[slot];
        return ws_auto_backdrop_on_cfg &&
               !(e.pc == pc && e.kind == 0 && e.gen == g_dirty_ram_code_gen && e.word == word && pc != 0);
    }
    // The cull detectors read their words from RAM, which holds `word` at `pc`.
    auto kept_no_site = [&](const CullCacheEntry& e) {
        return e.pc == pc && e.answer == 0 && e.gen == g_dirty_ram_code_gen && e.word == word;
    };
    if (op == 1)
        return rt_of(word) == 0 && psx_ws_auto_cull_on() && !kept_no_site(s_cull_bltz.cache[slot]);
    if (op == 0x0A || op == 0x0B)
        return psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(word & 0xFFFF) && !kept_no_site(s_cull.cache[slot]);
    return false;
}

bool ws_word_auto_may_hook_kept(u32 pc, u32 word)
{
    if (ws_word_auto_may_hook(pc, word))
        return true;
    WsQuietWords& q = g_ws_quiet;
    // The quiet marks rest on cache entries, so a new page, code generation, detector scan or site
    // stamp drops them all.
    if (q.page != (pc >> 12) || q.gen != g_dirty_ram_code_gen || q.fills != g_ws_detector_fills ||
        q.stamp != g_ws_site_pages_stamp) {
        q.page = pc >> 12;
        q.gen = g_dirty_ram_code_gen;
        q.fills = g_ws_detector_fills;
        q.stamp = g_ws_site_pages_stamp;
        std::fill(std::begin(q.known), std::end(q.known), 0u);
    }
    // One bit per word of the 4 KiB page. For 0x80012344 the offset 0x344 is word 209, which is
    // bit 17 of known[6]. The word is stored beside it, tying the mark to that instruction.
    const u32 i = (pc >> 2) & 1023;
    q.known[i >> 5] |= 1u << (i & 31);
    q.words[i] = word;
    return false;
}

// Passed as the word reader to the vertex register search. The bound is checked before the access,
// and an address beyond the buffer reads as all ones.
u32 sxy_fold_word(u32 address) { return address < PSX_RAM_BUFFER_SIZE ? ram_word(address & ~3u) : 0xFFFFFFFFu; }

u32 ws_clip_edge_load(u32 pc, u32 value)
{
    return psx_ws_is_cull_clip_edge_x_load_site(pc) ? psx_ws_clip_edge_x(value, psx_ws_clip_edge_width()) : value;
}

// ---- instruction hooks ----

int ws_interp_backdrop(CPUState* ctx, u32 pc, u32 word)
{
    // Returns 1 when the hook has carried out the instruction, destination included, and 0 when
    // the caller still has to.
    if (!ws_auto_backdrop_on_cfg || !psx_ws_backdrop_preload())
        return 0;
    s32 extent = 0;
    const int kind = ws_backdrop_site_kind(pc, &extent);
    if (!kind)
        return 0;
    u32* r = ctx->gpr;
    const bool immediate = op_of(word) == 8 || op_of(word) == 9;
    const u32 dest = immediate ? rt_of(word) : rd_of(word);
    // Rebuilds the plain result from the registers before the destination is written, as the
    // destination may be one of the sources. A copy has one $zero operand, so the other one is
    // taken.
    const u32 input = immediate ? r[rs_of(word)] + sext16(word) : (rt_of(word) ? r[rt_of(word)] : r[rs_of(word)]);
    g_ws_bd_from_interp = 1;
    const u32 value = psx_ws_backdrop_value(input, kind == 2, extent);
    // Writes to r0 are dropped, which keeps it 0.
    if (dest)
        r[dest] = value;
    const s32 e = static_cast<s16>(r[23] & 0xFFFF);
    const s32 camera = static_cast<s32>(ctx->read32(kCameraWord)) >> 16;
    const u32 count_addr = r[16] + 3;
    // Reads a single byte through an aligned word: with r16 at 0x80100002 the byte is at
    // 0x80100005, so the word at 0x80100004 is shifted right by 8.
    const u32 count = (ctx->read32(count_addr & ~3u) >> ((count_addr & 3) * 8)) & 0xFF;
    psx_ws_backdrop_ring_note(pc, static_cast<u32>(kind), static_cast<u32>(extent), input, value, static_cast<u32>(e),
                              static_cast<u32>(camera), count, r[20], r[16]);
    // The low half of r23 indexes a table of words at r20. Outside 1 to 256 no table read is made
    // and the previous range stays.
    if (e >= 1 && e <= 256) {
        g_ws_backdrop_lo = r[20];
        g_ws_backdrop_hi = r[20] + ctx->read32(r[20] + 4 * static_cast<u32>(e)) + 0x400;
    }
    return 1;
}

// Replaces the negation with one pushed further down by the margin: for 160 and a margin of 50 the
// result is -210 instead of -160.
u32 ws_interp_negsub(u32 pc, u32 rt_value, u32 result)
{
    return psx_ws_is_cull_negsub_site(pc) ? 0u - rt_value - static_cast<u32>(psx_ws_x_margin()) : result;
}

// The operands are read from the register file, so this has to run before the AND's destination is
// written. Register 0 from the search means no site.
u32 ws_interp_and(CPUState* ctx, u32 pc, u32 word, u32 result)
{
    if (g_psx_ws_sxy_cull_n <= 0)
        return result;
    const int reg = psx_ws_sxy_cull_vertex_reg(pc, word, sxy_fold_word);
    if (reg == 0)
        return result;
    const u32 other = static_cast<u32>(reg) == rs_of(word) ? ctx->gpr[rt_of(word)] : ctx->gpr[rs_of(word)];
    return psx_ws_cull_sxy_and(other, ctx->gpr[reg]);
}

// The three hooks run in sequence on one result, each seeing what the one before left, so the keep
// hook has the last word.
u32 ws_interp_slt(CPUState* ctx, u32 pc, u32 word, u32 result)
{
    psx_ws_cull_scale_site(pc, word, ctx->gpr[rs_of(word)], ctx->gpr[rt_of(word)], &result);
    psx_ws_aspect_cone_site(ctx, pc, word, result, &result);
    psx_ws_cull_keep_site(pc, word, static_cast<int>(result), &result);
    return result;
}

u32 ws_interp_sltu(u32 pc, u32 word, u32 rs_value, u32 rt_value, u32 result)
{
    // The call stands before `|| applied` so that every hook runs even after an earlier one
    // applied. The screen band is only the fallback when none did.
    bool applied = psx_ws_cull_packed_x_site(pc, word, rs_value, rt_value, &result) != 0;
    applied = psx_ws_cull_scale_site(pc, word, rs_value, rt_value, &result) || applied;
    applied = psx_ws_cull_keep_site(pc, word, static_cast<int>(result), &result) || applied;
    if (!applied && psx_ws_is_cull_screen_x_site(pc))
        result = static_cast<u32>(psx_ws_cull_sltu_band(rs_value, rt_value));
    return result;
}

// Returns the final branch decision. Listed sites are asked before the automatic detector, which
// may need a scan; the later stages then work on the decision already adjusted.
bool ws_interp_branch(u32 pc, u32 word, u32 rs_value, bool taken)
{
    const u32 op = op_of(word);
    if (op == 1) {
        if (rt_of(word) == 0) {
            if (psx_ws_is_cull_bltz_site(pc))
                taken = psx_ws_cull_bltz(rs_value);
            else if (psx_ws_is_cull_screen_x_site(pc))
                taken = psx_ws_cull_bltz_hi(rs_value);
            else if (psx_ws_auto_cull_on() && ws_cull_bltz_site(pc))
                taken = psx_ws_cull_bltz(rs_value);
        } else if (rt_of(word) == 1 && psx_ws_is_cull_bgez_site(pc)) {
            taken = psx_ws_cull_bgez(rs_value);
        }
    }
    // Only a taken branch is changed, into a fall-through, and only while there is a margin to
    // widen by.
    if (taken && psx_ws_is_cull_branch_keep_site(pc) && psx_ws_x_margin() > 0)
        taken = false;
    if (op == 1 || op == 5)
        taken = psx_ws_masked_reject_site(pc, word, rs_value, taken) != 0;
    if (op == 1 || op == 6 || op == 7)
        taken = psx_ws_nclip_branch(pc, word, rs_value, taken) != 0;
    return taken;
}

u32 ws_interp_addi(u32 pc, u32 word, u32 sum)
{
    u32 angle = 0;
    if (psx_ws_angle_site(pc, word, &angle))
        return angle;
    // ADDIU from $zero just loads a constant, so the whole value is the bound and can be replaced
    // outright.
    if (op_of(word) == 9 && rs_of(word) == 0 && rt_of(word) != 0 && psx_ws_is_signed_x_bound_site(pc, word))
        return psx_ws_screen_x_bound(sext16(word));
    // The two bias kinds move in opposite directions: with a margin of 40, a sum of 100 becomes 60
    // at a lower site and 140 at the other.
    if (psx_ws_is_cull_bias_lower_site(pc))
        return sum - static_cast<u32>(psx_ws_activation_margin());
    if (psx_ws_is_cull_bias_site(pc))
        return sum + static_cast<u32>(psx_ws_activation_margin());
    return sum;
}

u32 ws_interp_slti(CPUState* ctx, u32 pc, u32 word, u32 rs_value, u32 result)
{
    const u32 uimm = word & 0xFFFF;
    // Both hooks update `result` through the pointer. The keep hook is asked only when the cone
    // hook did not apply.
    if (psx_ws_aspect_cone_site(ctx, pc, word, result, &result) ||
        psx_ws_cull_keep_site(pc, word, static_cast<int>(result), &result))
        return result;
    if (psx_ws_is_cull_depth_site(pc))
        return static_cast<s32>(rs_value) < static_cast<s32>(psx_ws_depth_bound(sext16(word))) ? 1 : 0;
    // SLTI against 0 is a plain sign test, so it gets the same treatment as a BLTZ at a screen X
    // site.
    if (uimm == 0 && psx_ws_is_cull_screen_x_site(pc))
        return static_cast<u32>(psx_ws_cull_bltz_hi(rs_value));
    if (psx_ws_is_cull_slti_lower_site(pc))
        return static_cast<u32>(psx_ws_cull_slti_lower(rs_value, word));
    // The cheap immediate test comes before ws_cull_site, which may have to scan the whole window.
    if (psx_ws_is_cull_slti_site(pc) || (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc)))
        return static_cast<u32>(psx_ws_cull_slti(rs_value, uimm));
    return result;
}

u32 ws_interp_sltiu(u32 pc, u32 word, u32 rs_value, u32 result)
{
    const u32 uimm = word & 0xFFFF;
    if (psx_ws_cull_keep_site(pc, word, static_cast<int>(result), &result))
        return result;
    // Unsigned against the sign-extended immediate, as SLTIU itself compares; the SLTI hook makes
    // the same test signed.
    if (psx_ws_is_cull_depth_site(pc))
        return rs_value < psx_ws_depth_bound(sext16(word)) ? 1 : 0;
    if (psx_ws_is_cull_vxrange_site(pc))
        return static_cast<u32>(psx_ws_cull_vxrange(rs_value, word));
    // The bound grows by the margin on both sides: an immediate of 400 with a margin of 50 admits
    // values below 500. The 64-bit sum keeps the widened bound from wrapping.
    if (psx_ws_is_cull_range_site(pc))
        return static_cast<s64>(static_cast<s32>(rs_value)) < static_cast<s64>(static_cast<s32>(sext16(word))) +
                                                                  2 * static_cast<s64>(psx_ws_activation_margin())
                   ? 1
                   : 0;
    if (psx_ws_is_cull_screen_x_site(pc) || (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(uimm) && ws_cull_site(pc)))
        return static_cast<u32>(psx_ws_cull_sltiu(rs_value, uimm));
    return result;
}

u32 ws_interp_ori(u32 pc, u32 word, u32 result)
{
    // ORI from $zero loads a zero-extended constant, so 0x8000 stands for 32768 here, where the
    // ADDIU form would give -32768.
    if (rs_of(word) == 0 && rt_of(word) != 0 && psx_ws_is_signed_x_bound_site(pc, word))
        return psx_ws_screen_x_bound(word & 0xFFFF);
    return result;
}

u32 ws_interp_lui(u32 pc, u32 word, u32 result)
{
    if (psx_ws_is_signed_x_bound_site(pc, word))
        return psx_ws_player_x_bound((word & 0xFFFF) << 16);
    if (psx_ws_is_cull_screen_x_site(pc))
        return psx_ws_cull_lui_hi(word);
    return result;
}

u32 ws_interp_load_half(u32 pc, u32 value) { return ws_clip_edge_load(pc, value); }

u32 ws_interp_load_word(u32 pc, u32 value)
{
    // The first matching site kind wins, and the clip-edge test shared with halfword loads comes
    // last.
    if (psx_ws_is_local_viewport_width_site(pc))
        return psx_ws_local_viewport_width(value);
    if (psx_ws_is_cull_plane_nx_site(pc))
        return psx_ws_plane_nx(value);
    if (psx_ws_is_cull_xclip_load_site(pc))
        return psx_ws_xclip_bound(value);
    return ws_clip_edge_load(pc, value);
}

u32 ws_interp_store_half(u32 pc, u32 value) { return psx_ws_is_backdrop_site(pc) ? psx_ws_backdrop_x(value) : value; }

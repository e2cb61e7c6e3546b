// Motion sets: values the game keeps in RAM that move between real frames (rotation-translation
// matrices, vectors, 12-bit angles, words), recorded at each real frame under the caller's keys, paired
// with their counterparts of the frame before and written back blended for an in-between frame.
// Guest memory is read and written through the mod memory accessors only, so a write is dropped while
// the mods' host output is blocked. One thread uses a set at a time: the one that may touch guest memory.
//
// Calling order: at every real frame psx_motion_begin, then psx_motion_track for each value; after the
// frame psx_motion_prepare; then any number of psx_motion_apply or psx_motion_blend_at at phases of the
// caller's choice (0 the previous frame, 1 the current one).
#pragma once

#include "psx_types.h"

// The game's rotation-translation record as it lies in guest memory (little-endian, 32 bytes).
struct PSXMotionMatrix {
    s16 m[9];   // 3 x 3 rotation, row by row, 4096 = 1.0
    u8 pad[2];  // neither read nor written
    s32 t[3];   // translation X, Y, Z
};
static_assert(sizeof(PSXMotionMatrix) == 32, "the guest's matrix record is 32 bytes");

// What lies at a tracked address.
enum PSXMotionKind : u8 {
    PSX_MOTION_MATRIX = 1,              // a whole matrix; rotation and translation blended
    PSX_MOTION_MATRIX_TRANSLATION = 2,  // a whole matrix read; only the translation blended and written
    PSX_MOTION_VEC32 = 3,               // three words at +0, +4, +8
    PSX_MOTION_VEC16 = 4,               // three signed halves at +0, +2, +4
    PSX_MOTION_ANGLES12 = 5,            // three signed halves, 4096 a turn, blended the short way round
    PSX_MOTION_WORD = 6,                // one word
    PSX_MOTION_ROTATION = 7,            // nine halves at +0 to +16, a rotation without translation
};

// One tracked value. values: for matrices and rotations the nine rotation elements, then the three
// translations (zero for a rotation); for vectors and angles the three components; for a word the word.
struct PSXMotionEntry {
    u32 address;
    u32 key;       // the caller's identity of the object; pairs need equal keys
    u32 sequence;  // order of tracking within the frame, from 0
    u8 kind;
    s32 values[12];
};

struct PSXMotionPair {
    u32 previous;  // index into the previous frame's buffer
    u32 current;   // index into the current frame's buffer
};

// Everything is allocated at creation; tracking, preparing and applying allocate nothing.
struct PSXMotionSet {
    u32 capacity;  // entries a frame
    PSXMotionEntry* entries[2];
    u32 count[2];
    s32 frame[2];
    u32 valid[2];
    u32 sorted[2];
    s32 current;           // which buffer is the current frame's
    u32 previous_valid;    // the valid flag the previous buffer had when it stopped being current
    PSXMotionPair* pairs;  // capacity pairs
    u32 pair_count;
    u32 gap;  // frames between the two paired frames, 1 to 8, else 0
};

// Plausibility limits; a null pointer counts as both zero.
struct PSXMotionLimits {
    double max_translation;  // guest units a frame; 0 or less: no limit
    double max_rotation;     // radians; 0 or less: half a turn
};

struct PSXMotionStats {
    u32 entries;   // in the current frame, after duplicates are merged
    u32 pairs;     // formed
    u32 rejected;  // by the limits
    u32 unpaired;  // current entries without a partner
    u32 gap;
};

// One blended value: matrices and rotations as a matrix, vectors and angles in words[0..2], a word in
// words[0].
union PSXMotionValue {
    PSXMotionMatrix matrix;
    s32 words[8];
};

// FNV-1a (32-bit) over the twelve little-endian bytes of a, b and c: a convenient key.
u32 psx_motion_identity(u32 a, u32 b, u32 c);

// Null when capacity is 0 or memory runs out (nothing is left allocated then). Destroy ignores null.
PSXMotionSet* psx_motion_set_create(u32 capacity);
void psx_motion_set_destroy(PSXMotionSet* set);

// Forgets both frames (after a save-state load or any break in continuity): the next frame pairs with
// nothing, and tracking fails until the next begin.
void psx_motion_invalidate(PSXMotionSet* set);
void psx_motion_begin(PSXMotionSet* set, s32 frame);

void psx_motion_read_matrix(u32 address, PSXMotionMatrix* out);
// The rotation only when write_rotation is nonzero; the translation always.
void psx_motion_write_matrix(u32 address, const PSXMotionMatrix* matrix, int write_rotation);

// Records the value at address now. 1, or 0 for a null set, a kind outside 1..7, no begin since the last
// invalidation, or a full buffer (nothing recorded then).
int psx_motion_track(PSXMotionSet* set, u32 kind, u32 address, u32 key);
// Pairs the current frame with the previous one; the pair count. Stats, when given, are filled (zeroed
// for a null set or no begin).
u32 psx_motion_prepare(PSXMotionSet* set, const PSXMotionLimits* limits, PSXMotionStats* stats);
// Writes every pair's value blended at phase to the current entry's address.
void psx_motion_apply(PSXMotionSet* set, double phase);
// One value without writing guest memory: 1 blended, 0 the current value unblended, -1 for a null set or
// out, no begin, or no entry of that kind at that address.
int psx_motion_blend_at(PSXMotionSet* set, u32 kind, u32 address, double phase, PSXMotionValue* out);

// Blends two matrices: 1 when the rotation was blended (the translation then linearly), 0 when not (both
// are then copied from to). The rotation fails when exactly one of them is a reflection, or, for
// orthonormal rotations, when they are more than max_angle radians apart (pi when max_angle <= 0); other
// rotations are blended element by element when no element differs by more than 4096.
int psx_motion_blend_matrix(const PSXMotionMatrix* from, const PSXMotionMatrix* to, double phase, double max_angle,
                            PSXMotionMatrix* out);

/*
 * Keeps test back ends in a fixed pool, where one index names the image record, back end, row
 * table and row count across four parallel arrays. Registration fills the next slot and hands the
 * registry a pointer into the pool. The dispatch callbacks are not told their slot, so they find
 * it by comparing the active back end with the pool's addresses. After each test a listener
 * unregisters the used slots and starts the count again at zero.
 */
#include "support/rom_backend.h"

#include <gtest/gtest.h>

#include "core/crc32.h"
#include "execution/bios_registry.h"
#include "execution/dispatcher.h"
#include "psx_memory_map.h"

namespace {

constexpr int kPool = 8;
PsxBiosImage s_images[kPool];
PsxBiosBackend s_backends[kPool];
const PsxBiosDispatchEntry* s_rows[kPool];
u32 s_row_counts[kPool];
int s_used = 0;

// The rows of the active back end.
int active_slot()
{
    for (int i = 0; i < s_used; i++)
        if (psx_bios_active == &s_backends[i])
            return i;
    // Reached when no back end of this pool is active; the callers then dispatch with a null table
    // of zero rows.
    return -1;
}

void dispatch_rows(CPUState* cpu, u32 pc)
{
    int i = active_slot();
    psx_dispatch_impl(cpu, pc, 0, i < 0 ? nullptr : s_rows[i], i < 0 ? 0 : s_row_counts[i]);
}

void dispatch_call_rows(CPUState* cpu, u32 pc, u32 ret)
{
    int i = active_slot();
    psx_dispatch_impl(cpu, pc, ret, i < 0 ? nullptr : s_rows[i], i < 0 ? 0 : s_row_counts[i]);
}

// A test's back ends are its own: when it ends they leave the registry, which holds eight, and their
// slots here are free for the next test's, as a program's registry holds only what it registered.
class ForgetTestBackends : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        for (int i = 0; i < s_used; i++)
            psx_bios_unregister(&s_backends[i]);
        // Reset only after the loop above, which needs the count to reach each registered slot.
        s_used = 0;
    }
};

struct ForgetAfterEachTest {
    // The listener list takes ownership of the object, so nothing here deletes it.
    ForgetAfterEachTest() { testing::UnitTest::GetInstance()->listeners().Append(new ForgetTestBackends); }
} s_forget_after_each_test;

}  // namespace

const PsxBiosBackend* test_register_rom_backend(const std::vector<unsigned char>& image, const char* label,
                                                const PsxBiosDispatchEntry* rows, u32 row_count)
{
    u32 crc = crc32_compute(image.data(), image.size());
    // For contents already registered in this test the earlier back end comes back, and the new
    // label and rows are not used.
    for (int i = 0; i < s_used; i++)
        if (s_images[i].crc32 == crc && s_images[i].size == image.size())
            return &s_backends[i];
    if (s_used == kPool) {
        ADD_FAILURE() << "too many test ROM back ends in one process";
        return nullptr;
    }
    u32 wordsum = 0;
    // Sums little-endian words modulo 2^32 and leaves out an incomplete last word: a 10-byte image
    // adds the words at 0 and 4.
    for (size_t i = 0; i + 3 < image.size(); i += 4)
        wordsum += psx_load_le32(image.data() + i);
    PsxBiosImage& record = s_images[s_used];
    // The slot may still hold an earlier test's record.
    record = {};
    record.size = static_cast<u32>(image.size());
    record.crc32 = crc;
    record.image_wordsum = wordsum;
    record.sha256 = "";
    record.image_id = label;
    record.bundled = 0;
    PsxBiosBackend& backend = s_backends[s_used];
    backend = {&record, dispatch_rows, dispatch_call_rows, nullptr, 0, nullptr, 0};
    s_rows[s_used] = rows;
    s_row_counts[s_used] = row_count;
    s_used++;
    if (!psx_bios_register(&backend))
        ADD_FAILURE() << "the BIOS registry refused the test back end";
    return &backend;
}

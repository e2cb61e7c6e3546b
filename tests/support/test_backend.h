// A BIOS back end of a test's own: hand-written functions in the generated-function shape, found by
// the dispatcher through their own dispatch table.
#pragma once

#include <vector>

#include "psx_bios.h"
#include "psx_cpu.h"

class TestBackend {
public:
    TestBackend();
    ~TestBackend();
    // A row for the physical address `phys` (the form the dispatcher searches for).
    void add(u32 phys, void (*fn)(CPUState* cpu));
    // The image record and kernel tables the back end presents, in place of a 512 KiB image "TEST" with
    // no kernel; the image's label and flags are taken as they stand.
    void describe(const PsxBiosImage& image, const PsxBiosKernelBody* bodies, u32 body_count,
                  const PsxBiosPatchRange* ranges, u32 range_count);
    // Sorts the rows and makes this the active back end.
    void activate();

private:
    std::vector<PsxBiosDispatchEntry> m_rows;
    PsxBiosImage m_image;
    PsxBiosBackend m_backend;
};

// The exit sequence every generated function ends with.
void test_fn_exit();

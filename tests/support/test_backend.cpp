/*
 * Collects dispatch rows in an object and, on activation, sorts them and publishes them through
 * one file-wide pointer, which the dispatch callbacks read because they receive no object. Only
 * one object's rows can therefore be in use at a time. Rows belong before activation, since a
 * later one would land unsorted at the end.
 */
#include "support/test_backend.h"

#include <algorithm>

#include "execution/bios_registry.h"
#include "execution/dispatcher.h"
#include "psx_codegen.h"

namespace {
// Null until an activation; the callbacks dereference it unchecked.
const std::vector<PsxBiosDispatchEntry>* s_rows = nullptr;

void test_dispatch(CPUState* cpu, u32 pc)
{
    psx_dispatch_impl(cpu, pc, 0, s_rows->data(), static_cast<u32>(s_rows->size()));
}

void test_dispatch_call(CPUState* cpu, u32 pc, u32 ret)
{
    psx_dispatch_impl(cpu, pc, ret, s_rows->data(), static_cast<u32>(s_rows->size()));
}
}  // namespace

TestBackend::TestBackend() : m_image{}, m_backend{}
{
    m_image.size = 0x80000;
    m_image.image_id = "TEST";
    m_backend.image = &m_image;
    m_backend.dispatch = test_dispatch;
    m_backend.dispatch_call = test_dispatch_call;
}

TestBackend::~TestBackend()
{
    // If another back end has become active since, both pointers are left alone.
    if (psx_bios_active == &m_backend) {
        psx_bios_active = nullptr;
        s_rows = nullptr;
    }
}

void TestBackend::add(u32 phys, void (*fn)(CPUState*)) { m_rows.push_back({phys, 0, fn}); }

void TestBackend::describe(const PsxBiosImage& image, const PsxBiosKernelBody* bodies, u32 body_count,
                           const PsxBiosPatchRange* ranges, u32 range_count)
{
    // The record is copied into the member the back end already points to, while the tables are
    // kept by pointer and must outlive their use.
    m_image = image;
    m_backend.kernel_bodies = bodies;
    m_backend.kernel_body_count = body_count;
    m_backend.patch_ranges = ranges;
    m_backend.patch_range_count = range_count;
}

void TestBackend::activate()
{
    std::sort(m_rows.begin(), m_rows.end(),
              [](const PsxBiosDispatchEntry& a, const PsxBiosDispatchEntry& b) { return a.address < b.address; });
    s_rows = &m_rows;
    psx_bios_activate(&m_backend);
}

void test_fn_exit() { psx_gen_fn_exit(); }

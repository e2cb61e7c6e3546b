/*
 * Keeps pointers to the registered BIOS back ends in one fixed array and copies the chosen one's
 * facts into the globals the runtime reads. Registering and looking up take the one lock and seed
 * the table first. Helpers ending in _locked expect that lock held; the mutex is not recursive, so
 * they must not call the public functions that take it. Activation writes the active globals
 * outside the lock, after any lookup has released it.
 */
#include "execution/bios_registry.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/crc32.h"
#include "core/memory.h"
#include "execution/bios_hle.h"
#include "psx_memory_map.h"

const PsxBiosBackend* psx_bios_active = nullptr;

namespace {
constexpr u32 kRegistryMax = 8;
const PsxBiosBackend* psx_bios_registry[kRegistryMax];
u32 psx_bios_registry_count = 0;
bool s_registry_seeded = false;
// The built-in list the program hands over as it starts (the console names no back end itself).
const PsxBiosBackend* const* s_builtin = nullptr;
u32 s_builtin_count = 0;
// The launcher's preparation thread registers BIOS modules while the main thread may look them up.
std::mutex s_registry_lock;

bool registered_locked(const PsxBiosBackend* backend)
{
    for (u32 i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i] == backend)
            return true;
    return false;
}

// Puts the built-in back ends first, in list order, ahead of any registered before the list came.
void seed_builtin_locked()
{
    // The old entries are set aside and the table refilled, so a back end present in both lists
    // keeps only its built-in slot: a table of A, B with the list B, C becomes B, C, A. When the
    // slots run out, the entries at the end of the set-aside ones are dropped.
    const PsxBiosBackend* later[kRegistryMax];
    u32 later_count = 0;
    for (u32 i = 0; i < psx_bios_registry_count; i++)
        later[later_count++] = psx_bios_registry[i];
    psx_bios_registry_count = 0;
    for (u32 i = 0; i < s_builtin_count && i < kRegistryMax; i++)
        if (s_builtin[i] && !registered_locked(s_builtin[i]) && psx_bios_registry_count < kRegistryMax)
            psx_bios_registry[psx_bios_registry_count++] = s_builtin[i];
    for (u32 i = 0; i < later_count; i++)
        if (!registered_locked(later[i]) && psx_bios_registry_count < kRegistryMax)
            psx_bios_registry[psx_bios_registry_count++] = later[i];
}

void seed_locked()
{
    if (s_registry_seeded)
        return;
    s_registry_seeded = true;
    seed_builtin_locked();
}

// Seeds during static initialisation. Without a list by then it only sets the flag, and a later
// install rebuilds the order; when an install came first, this does nothing.
struct RegistryCtor {
    RegistryCtor()
    {
        std::lock_guard<std::mutex> lock(s_registry_lock);
        seed_locked();
    }
} psx_bios_registry_ctor;
}  // namespace

void psx_bios_install_builtin(const PsxBiosBackend* const* list, u32 count)
{
    std::lock_guard<std::mutex> lock(s_registry_lock);
    s_builtin = list;
    s_builtin_count = list ? count : 0;
    if (s_registry_seeded)
        seed_builtin_locked();
    else
        seed_locked();
}

int psx_bios_register(const PsxBiosBackend* backend)
{
    std::lock_guard<std::mutex> lock(s_registry_lock);
    seed_locked();
    // The lookups read backend->image without a check, so an entry without one is refused here.
    if (!backend || !backend->image)
        return 0;
    // Tested before the capacity, so registering a back end again succeeds even when the table is
    // full.
    if (registered_locked(backend))
        return 1;
    if (psx_bios_registry_count >= kRegistryMax)
        return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

void psx_bios_unregister(const PsxBiosBackend* backend)
{
    std::lock_guard<std::mutex> lock(s_registry_lock);
    // kept never passes i, so compacting in place overwrites no entry still to be read, and the
    // order of the rest stays.
    u32 kept = 0;
    for (u32 i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i] != backend)
            psx_bios_registry[kept++] = psx_bios_registry[i];
    psx_bios_registry_count = kept;
    if (backend && psx_bios_active == backend)
        psx_bios_active = nullptr;
}

int psx_bios_registry_seeded_count()
{
    std::lock_guard<std::mutex> lock(s_registry_lock);
    seed_locked();
    return static_cast<int>(psx_bios_registry_count);
}

const PsxBiosBackend* psx_bios_registry_at(int index)
{
    std::lock_guard<std::mutex> lock(s_registry_lock);
    seed_locked();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<u32>(index) >= psx_bios_registry_count)
        return nullptr;
    return psx_bios_registry[index];
}

const PsxBiosBackend* psx_bios_find(const char* image_id)
{
    std::lock_guard<std::mutex> lock(s_registry_lock);
    seed_locked();
    if (!image_id)
        return nullptr;
    for (u32 i = 0; i < psx_bios_registry_count; i++) {
        const char* id = psx_bios_registry[i]->image->image_id;
        if (id && std::strcmp(id, image_id) == 0)
            return psx_bios_registry[i];
    }
    return nullptr;
}

const PsxBiosBackend* psx_bios_bundled()
{
    std::lock_guard<std::mutex> lock(s_registry_lock);
    seed_locked();
    for (u32 i = 0; i < psx_bios_registry_count; i++)
        if (psx_bios_registry[i]->image->bundled)
            return psx_bios_registry[i];
    return nullptr;
}

int psx_bios_has_selectable()
{
    std::lock_guard<std::mutex> lock(s_registry_lock);
    seed_locked();
    for (u32 i = 0; i < psx_bios_registry_count; i++)
        if (!psx_bios_registry[i]->image->bundled)
            return 1;
    return 0;
}

const PsxBiosBackend* psx_bios_find_by_checksums(u32 crc32, u32 wordsum)
{
    std::lock_guard<std::mutex> lock(s_registry_lock);
    seed_locked();
    for (u32 i = 0; i < psx_bios_registry_count; i++) {
        const PsxBiosImage* img = psx_bios_registry[i]->image;
        if (img->crc32 == crc32 && img->image_wordsum == wordsum && img->size == PSX_BIOS_ROM_SIZE)
            return psx_bios_registry[i];
    }
    return nullptr;
}

int psx_bios_activate(const PsxBiosBackend* backend)
{
    if (!backend || !backend->image)
        return 0;
    psx_bios_active = backend;
    // The image facts are copied, but the body and patch tables stay pointers into the back end's
    // data, so that data must outlive its time as the active one.
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->patch_ranges;
    psx_bios_kernel_patch_range_count = backend->patch_range_count;
    psx_bios_hle_configure(0, 0);
    return 1;
}

const PsxBiosBackend* psx_bios_activate_for_loaded_rom()
{
    u32 crc = crc32_compute(bios_rom, PSX_BIOS_ROM_SIZE);
    const PsxBiosBackend* backend = psx_bios_find_by_checksums(crc, memory_get_bios_checksum());
    if (backend) {
        psx_bios_activate(backend);
        return backend;
    }
    // With no match the ROM's own checksums and size are still recorded, so readers of
    // psx_bios_image can identify it, while null tables with zero counts offer no compiled bodies
    // or patch ranges.
    psx_bios_active = nullptr;
    psx_bios_image = {};
    psx_bios_image.crc32 = crc;
    psx_bios_image.image_wordsum = memory_get_bios_checksum();
    psx_bios_image.size = PSX_BIOS_ROM_SIZE;
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
    psx_bios_hle_configure(0, 0);
    std::printf("kivrel: BIOS image (CRC32 %08X) matches no compiled back end; it runs without compiled code\n", crc);
    return nullptr;
}

#include "support/bios_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "bios/bios_backend.h"
#include "core/bus.h"
#include "core/code_tracking.h"
#include "core/cycles.h"
#include "core/guest_position.h"
#include "execution/bios_registry.h"
#include "execution/dirty_ram.h"
#include "execution/interrupt_check.h"
#include "execution/mixed_calls.h"
#include "execution/scheduler.h"
#include "psx_codegen.h"
#include "psx_memory_map.h"
#include "psx_ram_store.h"
#include "support/check_recorder.h"
#include "support/guest_registers.h"
#include "support/guest_run.h"
#include "support/machine.h"

namespace {

enum { kStandIn = 0, kStop = 1, kServe = 2, kHalt = 3, kKernel = 4, kSystemCall = 5, kWatch = 6 };
// Where a stop reached inside a compiled call nested in interpreted code sends the outermost dispatcher
// (the interpreter would go on at the call's return address): a row that ends the run unrecorded.
constexpr u32 kHaltPc = 0xBFC7FFF8;
constexpr u32 kKernelRam = 0x500, kKernelImage = 0x1E4D4, kKernelBytes = 0x46A0;

BiosMachine* s_active = nullptr;

}  // namespace

// The rows' and stores' way into the active machine.
struct BiosMachineRows {
    // The dispatcher names the BIOS row it runs.
    static void entered(CPUState* cpu)
    {
        const u32 key = g_debug_current_func_addr;
        BiosMachine* m = s_active;
        const auto watched = m->m_watched.find(key);
        if (watched == m->m_watched.end()) {
            enter(cpu, key);
            return;
        }
        // A watched routine: recorded and handed to the test, then run as the dispatcher would run it.
        RowCall call = {key, {}, cpu->cop0[PSX_COP0_SR], psx_get_cycle_count(), m->m_stores.size()};
        std::copy(std::begin(cpu->gpr), std::end(cpu->gpr), call.gpr);
        m->m_calls[key].push_back(call);
        m->m_order.push_back(key);
        m->m_watch_work[m->m_rows.at(key).v0](*cpu);
        watched->second(cpu);
    }

    static void enter(CPUState* cpu, u32 key)
    {
        BiosMachine* m = s_active;
        g_psx_cyc_bb_defer++;
        if (key == (kHaltPc & PSX_PHYS_MASK)) {
            cpu->next_pc = 0;
            psx_gen_fn_exit();
            return;
        }
        RowCall call = {key, {}, cpu->cop0[PSX_COP0_SR], psx_get_cycle_count(), m->m_stores.size()};
        std::copy(std::begin(cpu->gpr), std::end(cpu->gpr), call.gpr);
        m->m_calls[key].push_back(call);
        m->m_order.push_back(key);
        const BiosMachine::Row& row = m->m_rows.at(key);
        if (row.kind == kStop && g_mixed_depth > 0) {
            g_psx_call_bail = 1;
            cpu->next_pc = kHaltPc;
        } else if (row.kind == kStop) {
            cpu->next_pc = 0;
        } else if (row.kind == kKernel) {
            const u32 table = row.v0 >> 16;
            cpu->gpr[kT2] = table;
            cpu->gpr[kT1] = row.v0 & 0xFFFF;
            psx_cyc_batch_flush();
            psx_check_interrupts_at(cpu, table);
            cpu->next_pc = table;
        } else if (row.kind == kSystemCall) {
            cpu->gpr[kA0] = row.v0;
            psx_syscall(cpu, 0);
            psx_cyc_batch_flush();
            psx_check_interrupts_at(cpu, cpu->gpr[kRa]);
            cpu->next_pc = cpu->gpr[kRa];
        } else {
            cpu->gpr[2] = row.kind == kServe ? m->m_work[row.v0](*cpu) : row.v0;
            psx_cyc_batch_flush();
            psx_check_interrupts_at(cpu, cpu->gpr[31]);
            cpu->next_pc = cpu->gpr[31];
        }
        psx_gen_fn_exit();
    }

    // Records the store where the machine keeps it; true then. The test is inline, since a boot makes
    // millions of stores that a machine keeping a few ranges lets pass.
    [[gnu::always_inline]] static inline bool record(u32 address, u32 value, u8 size)
    {
        BiosMachine* m = s_active;
        if (!m)
            return false;
        if (m->m_kept_count) {
            const u32 phys = address & PSX_PHYS_MASK;
            bool kept = false;
            for (u32 i = 0; i < m->m_kept_count; i++)
                kept |= phys - m->m_kept[i].lo < m->m_kept[i].hi - m->m_kept[i].lo;
            if (!kept)
                return false;
        }
        m->m_stores.push_back({address, value, size, m->m_count_checks ? check_recorder_count() : 0});
        return true;
    }
    // A store the machine does not keep takes the bus's fast path into RAM where no hook of the bus would
    // act, as it would with no recorder: a boot that clears megabytes of RAM pays for them once.
    static void store32(u32 address, u32 value)
    {
        if (record(address, value, 4) || !psx_ram_store_word_plain(address, value))
            psx_write_word(address, value);
    }
    static void store16(u32 address, u16 value)
    {
        if (record(address, value, 2) || !psx_ram_store_half_plain(address, value))
            psx_write_half(address, value);
    }
    static void store8(u32 address, u8 value)
    {
        if (record(address, value, 1) || !psx_ram_store_byte_plain(address, value))
            psx_write_byte(address, value);
    }
    // A machine whose ranges all lie where stores take the bus's hooks leaves the CPU the bus's own
    // callbacks, so that generated code keeps its RAM fast path, and sees its stores here. The words a
    // transfer moves (a sector into the kernel's buffer) are the controller's, not the guest's stores.
    static void bus_store(u32 address, u32 value, u32 width)
    {
        if (s_active && s_active->m_bus_watch && g_dma_exec_depth == 0)
            record(address, value, static_cast<u8>(width));
    }
};

std::vector<unsigned char> read_bios_image(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() != PSX_BIOS_ROM_SIZE) {
        ADD_FAILURE() << "the BIOS image " << path << " holds " << bytes.size() << " bytes, not 512 KiB";
        bytes.resize(PSX_BIOS_ROM_SIZE);
    }
    return bytes;
}

const BiosModule& shipped_bios()
{
    static const BiosModule s_module = {
        read_bios_image(KV_BUNDLED_BIOS),
        &VideDOZU_psx_bios_image,
        dispatch_table,
        dispatch_table_count,
        VideDOZU_psx_bios_backend.kernel_bodies,
        VideDOZU_psx_bios_backend.kernel_body_count,
        VideDOZU_psx_bios_backend.patch_ranges,
        VideDOZU_psx_bios_backend.patch_range_count,
    };
    return s_module;
}

BiosMachine::BiosMachine(const BiosModule& module, BiosCode code) : m_module(module), m_code(code)
{
    test_machine_boot_rom(&cpu, dir, module.image);
    record_stores();
}

BiosMachine::BiosMachine(const ConsoleBuild& how, const BiosModule& module)
    : m_module(module), m_code(BiosCode::Compiled)
{
    how.build(&cpu);
    record_stores();
}

void BiosMachine::record_stores()
{
    cpu.write32 = m_bus_watch ? psx_write_word : BiosMachineRows::store32;
    cpu.write16 = m_bus_watch ? psx_write_half : BiosMachineRows::store16;
    cpu.write8 = m_bus_watch ? psx_write_byte : BiosMachineRows::store8;
    if (m_bus_watch)
        g_bus_store_watch = BiosMachineRows::bus_store;
    dirty_ram_set_rom_code(m_code == BiosCode::Interpreted);
    s_active = this;
}

BiosMachine::~BiosMachine()
{
    if (m_bus_watch)
        g_bus_store_watch = nullptr;
    dirty_ram_set_rom_code(0);
    if (s_active == this)
        s_active = nullptr;
}

void BiosMachine::add_row(u32 address, int kind, u32 v0)
{
    const u32 key = address & PSX_PHYS_MASK;
    if (!m_rows.empty()) {
        ADD_FAILURE() << "rows are set before the first run";
        return;
    }
    m_pending[key] = {kind, v0};
}

void BiosMachine::enter_row(CPUState* cpu, u32 key) { BiosMachineRows::enter(cpu, key); }

bool BiosMachine::compiled_at(u32 address) const
{
    const u32 key = address & PSX_PHYS_MASK;
    for (u32 i = 0; i < m_module.row_count; i++)
        if (m_module.rows[i].address == key)
            return true;
    return false;
}

void BiosMachine::check_not_compiled(u32 address, const char* file, int line)
{
    if (compiled_at(address))
        ADD_FAILURE_AT(file, line) << "0x" << std::hex << address
                                   << " has its compiled routine now: the test runs against it";
}

void BiosMachine::stand_in(u32 address, u32 v0, const char* file, int line)
{
    check_not_compiled(address, file, line);
    add_row(address, kStandIn, v0);
}

void BiosMachine::serve(u32 address, std::function<u32(CPUState&)> work, const char* file, int line)
{
    check_not_compiled(address, file, line);
    replace(address, std::move(work));
}

void BiosMachine::stop_at(u32 address) { add_row(address, kStop, 0); }

void BiosMachine::replace(u32 address, u32 v0) { add_row(address, kStandIn, v0); }

void BiosMachine::enter_kernel(u32 address, u32 table, u32 number, const char* file, int line)
{
    check_not_compiled(address, file, line);
    add_row(address, kKernel, table << 16 | (number & 0xFFFF));
}

void BiosMachine::system_call(u32 address, u32 a0, const char* file, int line)
{
    check_not_compiled(address, file, line);
    add_row(address, kSystemCall, a0);
}

void BiosMachine::replace(u32 address, std::function<u32(CPUState&)> work)
{
    m_work.push_back(std::move(work));
    add_row(address, kServe, static_cast<u32>(m_work.size() - 1));
}

void BiosMachine::watch(u32 address, std::function<void(CPUState&)> work)
{
    if (m_code != BiosCode::Compiled || !BiosMachine::compiled_at(address)) {
        ADD_FAILURE() << "0x" << std::hex << address << " has no compiled routine to watch";
        return;
    }
    m_watch_work.push_back(std::move(work));
    add_row(address, kWatch, static_cast<u32>(m_watch_work.size() - 1));
}

void BiosMachine::activate()
{
    if (!m_rows.empty())
        return;
    m_pending[kReturn & PSX_PHYS_MASK] = {kStop, 0};
    m_pending[kHaltPc & PSX_PHYS_MASK] = {kHalt, 0};
    m_rows = m_pending;
    if (m_code == BiosCode::Compiled)
        for (u32 i = 0; i < m_module.row_count; i++) {
            const auto row = m_rows.find(m_module.rows[i].address);
            if (row == m_rows.end())
                m_backend.add(m_module.rows[i].address, m_module.rows[i].fn);
            else if (row->second.kind == kWatch)
                m_watched[m_module.rows[i].address] = m_module.rows[i].fn;
        }
    // A row in the kernel window runs only when the kernel-body table accepts it: the test's rows cover
    // no words, so the verification always does.
    const PsxBiosImage& record = *m_module.record;
    if (m_code == BiosCode::Compiled)
        for (u32 i = 0; i < m_module.kernel_body_count; i++)
            if (!m_rows.count(m_module.kernel_bodies[i].entry))
                m_kernel_bodies.push_back(m_module.kernel_bodies[i]);
    std::map<u32, Row> claimed;
    for (const auto& [key, row] : m_rows) {
        if (claims_row(key)) {
            claimed[key] = row;
            continue;
        }
        m_backend.add(key, BiosMachineRows::entered);
        if (key >= record.kbless_ram_lo && key < record.kbless_ram_hi)
            m_kernel_bodies.push_back({key, key, key});
    }
    std::sort(m_kernel_bodies.begin(), m_kernel_bodies.end(),
              [](const PsxBiosKernelBody& a, const PsxBiosKernelBody& b) { return a.entry < b.entry; });
    if (m_code == BiosCode::Compiled)
        m_backend.describe(record, m_kernel_bodies.data(), static_cast<u32>(m_kernel_bodies.size()),
                           m_module.patch_ranges, m_module.patch_range_count);
    else
        m_backend.describe(record, m_kernel_bodies.data(), static_cast<u32>(m_kernel_bodies.size()), nullptr, 0);
    m_backend.activate();
    psx_kernel_bless_reset_for_boot();
    activate_claimed(claimed);
}

void BiosMachine::prepare()
{
    activate();
    s_active = this;
}

bool BiosMachine::run_from(u32 pc, u64 budget)
{
    activate();
    s_active = this;
    m_abandoned = false;
    return guest_run(&cpu, pc, budget ? budget : kGuestRunBudget);
}

bool BiosMachine::run_for(u32 pc, u64 cycles)
{
    activate();
    s_active = this;
    m_abandoned = guest_run_for(&cpu, pc, cycles);
    return m_abandoned;
}

bool BiosMachine::run_bounded(u32 pc, u64 cycles)
{
    activate();
    s_active = this;
    m_abandoned = !guest_run_bounded(&cpu, pc, cycles);
    return !m_abandoned;
}

bool BiosMachine::call(u32 entry, std::initializer_list<u32> args, u64 budget)
{
    u32 reg = 4;
    for (u32 a : args)
        if (reg < 8)
            cpu.gpr[reg++] = a;
    if (cpu.gpr[29] == 0)
        cpu.gpr[29] = kStack;
    cpu.gpr[31] = kReturn;
    // A booted console has a current thread, and a run resumes it from its saved context: the call is
    // made that context, or the run would go on wherever the thread last left off.
    const u32 thread = psx_sched_current_tcb(&cpu);
    if (psx_tcb_valid(&cpu, thread))
        psx_save_context_to_tcb(&cpu, thread, entry);
    const size_t before = m_order.size();
    if (!run_from(entry, budget))
        return false;
    return m_order.size() > before && m_order.back() == (kReturn & PSX_PHYS_MASK);
}

const std::vector<RowCall>& BiosMachine::calls(u32 address) const
{
    static const std::vector<RowCall> s_none;
    auto it = m_calls.find(address & PSX_PHYS_MASK);
    return it == m_calls.end() ? s_none : it->second;
}

void BiosMachine::keep_stores_in(const std::vector<AddressRange>& ranges)
{
    m_kept_count = 0;
    for (const AddressRange& r : ranges) {
        if (m_kept_count == std::size(m_kept)) {
            ADD_FAILURE() << "a machine keeps the stores of at most " << std::size(m_kept) << " ranges";
            break;
        }
        m_kept[m_kept_count++] = r;
    }
    // The kernel's low RAM and everything outside RAM never take the RAM fast path (psx_ram_store.h).
    bool bus_only = m_kept_count > 0;
    for (u32 i = 0; i < m_kept_count; i++)
        bus_only &= m_kept[i].hi <= 0x10000 || m_kept[i].lo >= PSX_RAM_BUFFER_SIZE;
    if (m_bus_watch && !bus_only)
        g_bus_store_watch = nullptr;
    m_bus_watch = bus_only;
    record_stores();
}

void BiosMachine::clear_records()
{
    m_calls.clear();
    m_order.clear();
    m_stores.clear();
}

void BiosMachine::place_kernel()
{
    for (u32 i = 0; i < kKernelBytes; i += 4)
        psx_write_word(kKernelRam + i, psx_load_le32(m_module.image.data() + kKernelImage + i));
}

/*
 * Builds the guest memory that kernel tests start from, by writing words straight into the machine
 * instead of running the boot. The base layout comes first: the kernel image, the directory words,
 * the three call vectors and a filled return buffer. The serial layout runs the base one and then
 * redirects some A0 rows, and the interrupt layout runs the serial one and then replaces the
 * return buffer. The remaining helpers write single records, events or text, or answer calls in
 * place of guest code.
 */
#include "kernel_layout.h"

#include "support/guest_image.h"

namespace {

// The call vectors as the start-up places them: t0 := the dispatcher, jump to it.
void place_vector(BiosMachine& m, u32 vector, u32 dispatcher)
{
    m.cpu.write32(vector, 0x3C080000);                   // lui t0, 0
    // The OR gives the right address only for a dispatcher below 0x8000, because addiu
    // sign-extends its 16-bit immediate.
    m.cpu.write32(vector + 4, 0x25080000 | dispatcher);  // addiu t0, t0, dispatcher
    m.cpu.write32(vector + 8, 0x01000008);               // jr t0
    // A nop for the jump's delay slot, which runs before the dispatcher does.
    m.cpu.write32(vector + 12, 0);
}

}  // namespace

void KernelLayout::place(BiosMachine& m, u32 events)
{
    m.place_kernel();
    auto w = [&](u32 a, u32 v) { m.cpu.write32(a, v); };
    w(kernel::DIR_HANDLER_SLOTS, kSlots);
    w(kernel::DIR_HANDLER_SLOTS + 4, 32);
    w(kernel::DIR_PROCESS_BLOCK, kProcess);
    w(kernel::DIR_PROCESS_BLOCK + 4, 4);
    w(kernel::DIR_EVENTS, kEvents);
    // The size word counts bytes, not events; undeliver_events walks the table by it.
    w(kernel::DIR_EVENTS_SIZE, events * kernel::EVENT_SIZE);
    w(kProcess, kThread0);
    place_vector(m, kernel::A0_VECTOR, kernel::A0_DISPATCH);
    place_vector(m, kernel::B0_VECTOR, kernel::B0_DISPATCH);
    place_vector(m, kernel::C0_VECTOR, kernel::C0_DISPATCH);
    w(kernel::RETURN_BUFFER_PTR, kBuffer);
    w(kBuffer + kernel::BUFFER_RA, kBufferRa);
    w(kBuffer + kernel::BUFFER_SP, kBufferSp);
    w(kBuffer + kernel::BUFFER_FP, kBufferFp);
    // Each saved register gets its own value, s3 for one 0x5003, so a restore that mixes up two of
    // them shows.
    for (u32 i = 0; i < 8; i++)
        w(kBuffer + kernel::BUFFER_S0 + 4 * i, 0x5000 + i);
    w(kBuffer + kernel::BUFFER_GP, kBufferGp);
}

void KernelLayout::write_record(BiosMachine& m, u32 n, u32 next, u32 handler, u32 verifier)
{
    const u32 r = record(n);
    m.cpu.write32(r + kernel::RECORD_NEXT, next);
    m.cpu.write32(r + kernel::RECORD_HANDLER, handler);
    m.cpu.write32(r + kernel::RECORD_VERIFIER, verifier);
    m.cpu.write32(r + 12, 0);
}

void KernelLayout::write_event(BiosMachine& m, u32 n, u32 cls, u32 status, u32 specifier, u32 mode, u32 handler)
{
    const u32 e = event(n);
    m.cpu.write32(e + kernel::EVENT_CLASS, cls);
    m.cpu.write32(e + kernel::EVENT_STATUS, status);
    m.cpu.write32(e + kernel::EVENT_SPECIFIER, specifier);
    m.cpu.write32(e + kernel::EVENT_MODE, mode);
    m.cpu.write32(e + kernel::EVENT_HANDLER, handler);
}

// Text is appended through the reference, so the string must outlive every guest call that can
// print.
void KernelLayout::record_b0_characters(BiosMachine& m, std::string& printed)
{
    constexpr u32 kCharacterRow = 0x80140000;
    m.cpu.write32(kernel::B0_TABLE + 4 * 0x3D, kCharacterRow);
    m.serve(kCharacterRow, [&printed](CPUState& cpu) -> u32 {
        printed += char(cpu.gpr[4]);
        return 0;
    });
}

u32 KernelLayout::undeliver_events(CPUState& cpu)
{
    const u32 table = cpu.read32(kernel::DIR_EVENTS), size = cpu.read32(kernel::DIR_EVENTS_SIZE);
    // Only delivered events that match the class in a0 and the specifier in a1 go back to enabled;
    // an event in another state keeps it.
    for (u32 b = table; b < table + size; b += kernel::EVENT_SIZE)
        if (cpu.read32(b + kernel::EVENT_CLASS) == cpu.gpr[4] &&
            cpu.read32(b + kernel::EVENT_SPECIFIER) == cpu.gpr[5] &&
            cpu.read32(b + kernel::EVENT_STATUS) == kernel::EVENT_DELIVERED)
            cpu.write32(b + kernel::EVENT_STATUS, kernel::EVENT_ENABLED);
    return 0;
}

// Copies out of guest memory, so the kernel image must already be placed.
void KernelLayout::place_a0_table(BiosMachine& m)
{
    for (u32 i = 0; i < kernel::A0_TEMPLATE_SIZE; i += 4)
        m.cpu.write32(kernel::A0_TABLE + i, m.read32(kernel::A0_TEMPLATE + i));
}

u32 KernelLayout::write_text(BiosMachine& m, u32 address, const std::string& text)
{
    for (size_t i = 0; i <= text.size(); i++)
        m.cpu.write8(address + static_cast<u32>(i), i < text.size() ? static_cast<u8>(text[i]) : 0);
    // The next free address, past the terminator and rounded up to a word: 3 characters advance by
    // 4, 4 characters by 8. It is aligned only if the given address was.
    return address + ((static_cast<u32>(text.size()) + 4) & ~3u);
}

bool KernelLayout::kernel_compiled(u32 entry)
{
    const BiosModule& b = shipped_bios();
    for (u32 i = 0; i < b.kernel_body_count; i++)
        if (b.kernel_bodies[i].entry == entry)
            return true;
    return false;
}

void KernelLayout::place_serial_driver(BiosMachine& m)
{
    place(m);
    for (u32 n : {0x3Fu, 0x44u, 0xA7u, 0xA8u, 0xA9u, 0xAAu}) {
        m.stand_in(a0_row(n));
        m.cpu.write32(kernel::A0_TABLE + 4 * n, a0_row(n));
    }
    if (!kernel_compiled(kernel::COUNTER_FAST_ACK_SET))
        m.stand_in(kernel::COUNTER_FAST_ACK_SET);
}

void KernelLayout::place_for_interrupts(BiosMachine& m)
{
    place_serial_driver(m);
    // The same jump as in place_vector, but through k0, so the interrupted code's t0 survives.
    const u32 vector[] = {0x3C1A0000, 0x275A0000 | kernel::EXCEPTION_ENTRY, 0x03400008, 0};
    for (u32 i = 0; i < 4; i++)
        m.cpu.write32(kernel::EXCEPTION_VECTOR + 4 * i, vector[i]);
    // Must follow the base layout, which points this word at kBuffer.
    m.cpu.write32(kernel::RETURN_BUFFER_PTR, kernel::DEFAULT_RETURN_BUFFER);
    guest_words_place_as_code(kIdle, {0x1000FFFF, 0});  // b .; nop
}

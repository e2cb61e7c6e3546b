// A guest-side serial driver for the tests: it writes the serial registers through the CPU's bus
// callbacks, as guest code does, and waits for each byte the way the console's pad and card drivers do:
// the answer is read once the byte has shifted, and the acknowledge interrupt is looked for at its cycle.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/cycles.h"
#include "devices/pads.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "support/machine.h"

struct SerialReply {
    std::vector<u8> rx;
    std::vector<int> acked;  // 1 where the device acknowledged (interrupt 7 at its cycle)
    int timing_faults = 0;   // answers or interrupts seen at the wrong cycle
};

class SerialDriver {
public:
    static constexpr u32 kTx = 0x1F801040, kStat = 0x1F801044, kCtrl = 0x1F80104A, kIStat = 0x1F801070;
    static constexpr u16 kCtrlOn = 0x1003;  // TX enable, select, acknowledge interrupt enable

    explicit SerialDriver(CPUState& cpu) : m_cpu(cpu) {}

    void select(int port) { m_cpu.write16(kCtrl, static_cast<u16>(kCtrlOn | (port ? 0x2000 : 0))); }
    void deselect() { m_cpu.write16(kCtrl, 0); }
    u16 stat() { return m_cpu.read16(kStat); }
    bool irq7() { return (m_cpu.read32(kIStat) >> 7) & 1; }

    // One byte: the answer is in RX 1,088 cycles after the write, the acknowledge interrupt 170 later.
    void send(u8 byte, SerialReply* out)
    {
        u16 ctrl = m_cpu.read16(kCtrl);
        m_cpu.write8(kTx, byte);
        psx_advance_cycles(1087);
        bool early_rx = stat() & 2;
        psx_advance_cycles(1);
        bool rx_ready = stat() & 2;
        out->rx.push_back(m_cpu.read8(kTx));
        psx_advance_cycles(169);
        bool early_irq = irq7();
        psx_advance_cycles(1);
        bool irq = irq7();
        out->acked.push_back(irq);
        if (early_rx || !rx_ready || early_irq)
            out->timing_faults++;
        if (irq) {
            if ((stat() & 0x280) != 0x280)
                out->timing_faults++;
            m_cpu.write32(kIStat, ~0x80u);
            m_cpu.write16(kCtrl, static_cast<u16>(ctrl | 0x10));
        }
    }

    // A whole exchange on one selection.
    SerialReply exchange(int port, const std::vector<u8>& bytes)
    {
        SerialReply r;
        select(port);
        for (u8 b : bytes)
            send(b, &r);
        deselect();
        return r;
    }

private:
    CPUState& m_cpu;
};

// The acknowledge pattern of an exchange of n bytes whose device answers all but the last.
inline std::vector<int> acks_all_but_last(size_t n)
{
    std::vector<int> a(n, 1);
    if (n)
        a.back() = 0;
    return a;
}

// A fresh console with the serial interrupt unmasked and a pad plugged into port 1.
class SerialMachine : public testing::Test {
protected:
    void SetUp() override
    {
        test_machine_boot(&cpu, dir);
        i_mask = 0x80;
        sio_set_pad_connected(0, 1);
    }
    TempDir dir;
    CPUState cpu;
    SerialDriver bus{cpu};
};

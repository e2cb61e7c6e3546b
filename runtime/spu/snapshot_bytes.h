// Sequential little-endian packing of the drive's and the SPU's save-state sections: a writer that lays
// fields one after the other, and a reader that takes them back and stops at the first field that does
// not fit (every later read then yields zeros and `ok` stays false).
#pragma once

#include <cstddef>
#include <cstring>

#include "psx_memory_map.h"
#include "psx_types.h"

struct SnapWriter {
    u8* p;

    void bytes(const void* src, size_t n)
    {
        std::memcpy(p, src, n);
        p += n;
    }
    void zeros(size_t n)
    {
        std::memset(p, 0, n);
        p += n;
    }
    void u8v(u8 v) { *p++ = v; }
    void u16v(u16 v)
    {
        psx_store_le16(p, v);
        p += 2;
    }
    void u32v(u32 v)
    {
        psx_store_le32(p, v);
        p += 4;
    }
    void i32v(i32 v) { u32v(static_cast<u32>(v)); }
    void u64v(u64 v)
    {
        u32v(static_cast<u32>(v));
        u32v(static_cast<u32>(v >> 32));
    }
};

struct SnapReader {
    const u8* p;
    const u8* end;
    bool ok = true;

    bool take(size_t n)
    {
        if (!ok || static_cast<size_t>(end - p) < n) {
            ok = false;
            return false;
        }
        return true;
    }
    void bytes(void* dst, size_t n)
    {
        if (take(n)) {
            std::memcpy(dst, p, n);
            p += n;
        } else {
            std::memset(dst, 0, n);
        }
    }
    void skip(size_t n)
    {
        if (take(n))
            p += n;
    }
    u8 u8v()
    {
        if (!take(1))
            return 0;
        return *p++;
    }
    u16 u16v()
    {
        if (!take(2))
            return 0;
        u16 v = psx_load_le16(p);
        p += 2;
        return v;
    }
    u32 u32v()
    {
        if (!take(4))
            return 0;
        u32 v = psx_load_le32(p);
        p += 4;
        return v;
    }
    i32 i32v() { return static_cast<i32>(u32v()); }
    u64 u64v()
    {
        u64 lo = u32v();
        return lo | static_cast<u64>(u32v()) << 32;
    }
};

/*
 * Turns the bytes of a PS-X EXE into a checked header and payload, and can afterwards shorten that
 * image to a configured text size. parse_file limits the file's size and hands the bytes to
 * parse_buffer, which copies the header, checks it, compares the total size and only then fills
 * the payload and runs the complete validation. Failure is a false or empty result with its text
 * in `message`; a successful parse can leave a warning there, so text alone does not mean failure.
 */
#include "config/psx_exe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "platform/file_io.h"

namespace Kivrel {

namespace {

constexpr u32 kRamWindow = kMainRamWindow;
// 2,048 + 8,388,608 = 8,390,656 bytes.
constexpr size_t kPS1ExeMaximumSize = kPS1ExeHeaderSize + kRamWindow;
constexpr u32 kPage = 4096;

u32 segment_of(u32 address) { return address & 0xE0000000u; }
// Drops the segment bits, so aliases compare equal: 0x80010000 and 0xA0010000 both become
// 0x00010000.
u32 physical(u32 address) { return address & 0x1FFFFFFFu; }

// The default case also takes segments that are none of the three; the caller here has already
// passed both addresses through exe_in_main_ram, so only segment 0 reaches it.
const char* segment_name(u32 address)
{
    switch (segment_of(address)) {
    case 0x80000000u:
        return "KSEG0";
    case 0xA0000000u:
        return "KSEG1";
    default:
        return "KUSEG";
    }
}

}  // namespace

bool exe_in_main_ram(u32 address)
{
    u32 seg = segment_of(address);
    // The mask covers bits 23 to 28, which leaves an offset below 8 MiB: 0x807FFFFF passes,
    // 0x80800000 has bit 23 set and fails.
    return (seg == 0 || seg == 0x80000000u || seg == 0xA0000000u) && (address & 0x1F800000u) == 0;
}

// The order of the checks matters: each sum below relies on a range that an earlier check has
// settled.
bool PS1ExeParser::validate_header(const PS1ExeHeader& h, std::string& message)
{
    if (std::memcmp(h.magic, "PS-X EXE", 8) != 0) {
        // The magic has no terminator, so strnlen bounds the text that is quoted.
        message = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{}'",
                              std::string(h.magic, strnlen(h.magic, sizeof h.magic)));
        return false;
    }
    if (!exe_in_main_ram(h.load_address)) {
        message = fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: {}", h.load_address, kMainRamRanges);
        return false;
    }
    if (h.text_size == 0) {
        message = "Invalid file size: 0 bytes";
        return false;
    }
    if (h.text_size > kRamWindow) {
        message = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", h.text_size);
        return false;
    }
    // The window is a power of two, so the mask gives the offset in RAM. Both operands are already
    // limited to the window and the sum cannot wrap. An image at 0x80010000 may hold 0x7F0000
    // bytes, which ends exactly at 0x800000; one byte more is refused.
    if ((h.load_address & (kRamWindow - 1)) + h.text_size > kRamWindow) {
        message = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", h.load_address,
                              h.load_address + h.text_size, segment_of(h.load_address) + kRamWindow);
        return false;
    }
    if (!exe_in_main_ram(h.initial_pc)) {
        message =
            fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", h.initial_pc);
        return false;
    }
    // The range test below compares full addresses, which only means something inside one segment:
    // 0xA0010000 names the same word as 0x80010000 but is numerically far beyond an image linked
    // in KSEG0.
    if (segment_of(h.initial_pc) != segment_of(h.load_address)) {
        message = fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; an "
                              "image has one link segment",
                              h.initial_pc, segment_name(h.initial_pc), h.load_address, segment_name(h.load_address));
        return false;
    }
    u32 end = h.load_address + h.text_size;
    // An entry point outside the image is a warning and not an error, so the result stays true and
    // `message` is the only sign of it.
    if (h.initial_pc < h.load_address || h.initial_pc >= end)
        message = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). This may "
                              "indicate overlay-based loading.",
                              h.initial_pc, h.load_address, end);
    return true;
}

bool PS1Executable::validate(std::string& message) const
{
    if (!PS1ExeParser::validate_header(header, message))
        return false;
    if (payload.size() != header.text_size) {
        message =
            fmt::format("Code data size mismatch: header specifies {} bytes, got {}", header.text_size, payload.size());
        return false;
    }
    // Without a BSS its address is not looked at, whatever it holds.
    if (header.bss_size == 0)
        return true;
    // Compared physically, so a BSS named through KSEG1 is still matched against an image loaded
    // through KSEG0.
    u32 bss = physical(header.bss_address);
    u32 code_start = physical(header.load_address);
    u32 code_end = physical(header.load_address + header.text_size);
    if (bss >= code_end)
        return true;
    // These two ends only feed the messages; the decisions use the physical addresses.
    u32 bss_end = header.bss_address + header.bss_size;
    u32 load_end = header.load_address + header.text_size;
    // Refused wherever the BSS ends. This also keeps `bss - code_start` below from going negative;
    // the earlier return keeps it inside the payload.
    if (bss < code_start) {
        message = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})",
                              header.bss_address, bss_end, header.load_address, load_end);
        return false;
    }
    // A BSS that begins inside the image must cover only zero bytes up to the image's end, whatever its size
    // says: the loader would clear them.
    auto nonzero = std::find_if(payload.begin() + (bss - code_start), payload.end(), [](u8 b) { return b != 0; });
    if (nonzero != payload.end()) {
        message = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})",
                              header.bss_address, bss_end, header.load_address, load_end);
        return false;
    }
    return true;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::filesystem::path& path, std::string& message)
{
    std::string text = path.string();
    uint64_t size = 0;
    if (!platform_file_size(text.c_str(), &size)) {
        message = fmt::format("Failed to open file: {}", text);
        return std::nullopt;
    }
    if (size < kPS1ExeMinimumSize) {
        message = fmt::format("File too small: {} bytes (minimum {} bytes)", size, kPS1ExeMinimumSize);
        return std::nullopt;
    }
    // No valid image is larger than the header and the whole RAM window; a bigger file is refused before it
    // is read.
    if (size > kPS1ExeMaximumSize) {
        message = fmt::format("File too large: {} bytes (maximum {} bytes)", size, kPS1ExeMaximumSize);
        return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    if (!platform_read_file(text.c_str(), &bytes, nullptr, kPS1ExeMaximumSize)) {
        message = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(bytes, message);
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<u8>& bytes, std::string& message)
{
    // Repeated from parse_file because callers can come here directly, and the copy below needs a
    // whole header.
    if (bytes.size() < kPS1ExeMinimumSize) {
        message = fmt::format("Buffer too small: {} bytes (minimum {} bytes)", bytes.size(), kPS1ExeMinimumSize);
        return std::nullopt;
    }
    PS1Executable exe;
    std::memcpy(&exe.header, bytes.data(), kPS1ExeHeaderSize);
    // Starts as the caller's text: validate_header writes only on failure or for its warning, so a
    // parse without either gives `message` back unchanged.
    std::string note = message;
    if (!validate_header(exe.header, note)) {
        message = note;
        return std::nullopt;
    }
    // The match is exact, so trailing bytes are refused as well as missing ones: a text size of
    // 0x1000 needs a file of 6,144 bytes.
    u64 expected = kPS1ExeHeaderSize + static_cast<u64>(exe.header.text_size);
    if (bytes.size() != expected) {
        message = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}", expected,
                              exe.header.text_size, bytes.size());
        return std::nullopt;
    }
    exe.payload.assign(bytes.begin() + kPS1ExeHeaderSize, bytes.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, exe.header.text_size);
    // The header is checked a second time in here and the payload length is already settled, so
    // what this adds is the BSS test.
    if (!exe.validate(note)) {
        message = note;
        return std::nullopt;
    }
    message = note;
    return exe;
}

u32 decode_analysis_guard_bytes(const PS1ExeHeader& header, u32 text_size)
{
    if (std::memcmp(header.guard_tag, exe_tag::kGuardMagic, sizeof exe_tag::kGuardMagic) != 0)
        return 0;
    u32 count = header.guard_bytes;
    if (count < 1 || count > 4096 || count % 4 != 0)
        return 0;
    // Summed in 64 bits. A count of 4096 needs a text size of at least 4100, so the image is
    // always at least one word longer than its guard.
    if (static_cast<u64>(text_size) < static_cast<u64>(count) + 4)
        return 0;
    return count;
}

// Three bounds succeed: the exact text size and that size rounded up to a page, which both leave
// `exe` as it was, and a smaller page-aligned one, which cuts it. Every check comes before the
// first write, so a failure changes nothing but `message`.
bool apply_static_analysis_bound(PS1Executable& exe, u32 bound, std::string& message)
{
    const PS1ExeHeader& h = exe.header;
    if (bound == 0) {
        message = "game.text_size must be nonzero";
        return false;
    }
    if (bound % 4 != 0) {
        message = fmt::format("game.text_size 0x{:X} is not instruction-aligned", bound);
        return false;
    }
    // Widened so that a huge bound cannot wrap: in 32 bits 0x10000 + 0xFFFFF000 would come out as
    // 0xF000 and pass.
    if (static_cast<u64>(h.load_address & 0x1FFFFFFFu) + bound > kRamWindow) {
        message = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", bound);
        return false;
    }
    u32 size = h.text_size;
    // Uses the smaller of the two sizes, so the entry point must lie in bytes that the image
    // really has. What validate_header merely warns about is an error here.
    u64 covered_end = static_cast<u64>(h.load_address) + std::min(bound, size);
    if (h.initial_pc < h.load_address || h.initial_pc >= covered_end) {
        message = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", bound, h.initial_pc);
        return false;
    }
    if (bound > size) {
        // A text size of 0x1800 rounds up to 0x2000: a bound of 0x2000 is accepted and the image
        // keeps its 0x1800 bytes, while 0x3000 is refused.
        u64 page_rounded = (static_cast<u64>(size) + kPage - 1) / kPage * kPage;
        if (bound == page_rounded)
            return true;
        message = fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
                              "page-rounded reservation",
                              bound, size);
        return false;
    }
    if (bound == size)
        return true;
    if (bound % kPage != 0) {
        message = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", bound);
        return false;
    }
    // With the payload at its full length, the resize below can only cut and never pads with
    // zeros.
    if (exe.payload.size() != size) {
        message =
            fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.payload.size(), size);
        return false;
    }
    // Header and payload shrink together, because validate() demands that they agree. The guard
    // count was decoded for the uncut image and does not carry over.
    exe.header.text_size = bound;
    exe.payload.resize(bound);
    exe.analysis_guard_bytes = 0;
    return true;
}

}  // namespace Kivrel

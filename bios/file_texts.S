# The texts the file layer prints and the names it opens, where the image keeps them. Their wording is
# the image's own; the standard-stream path names the device that A0 functions 0x98 and 0x99 install
# (its name is the text the set-up removes), so that the reopen finds it.
        .include "bios.inc"

# text NAME, START, END, "TEXT": the text at START, its block filled with zero bytes up to END.
.macro text name, start, end, body
        rom_data \name, \start, \end
        .asciz  "\body"
        .fill   \end - kv_block_base - (. - kv_block_start), 1, 0
.endm

        text    device_row_text, 0xBFC09704, 0xBFC09710, "\t%s\t%s\n"  # the device list: name, description
        text    no_device_text, 0xBFC09710, 0xBFC09728, "%s: no such device\n"
        text    known_devices_text, 0xBFC09728, 0xBFC0973C, "known devices:\n"
        text    abort_text, 0xBFC0973C, 0xBFC09754, "abort: no free %s\n"
        text    abort_where_text, 0xBFC09754, 0xBFC0976C, "no free file record"
        text    bad_whence_text, 0xBFC0976C, 0xBFC09780, "bad seek: %d, %d\n"  # the offset and the whence
        text    misaligned_text, 0xBFC09780, 0xBFC097A0, "not on a block boundary\n"
        text    stream_path_text, 0xBFC097A0, 0xBFC097A8, "tty:"
        text    stream_device_text, 0xBFC097A8, 0xBFC097AC, "tty"
        text    no_record_text, 0xBFC09D04, 0xBFC09D08, "fd"

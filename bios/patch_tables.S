# The code-patch tables the lookup searches, their signature masks and the lookup's messages. An entry
# is three words: the signature of the library code after a call site, the handler that patches it
# (patch_handlers.S) and the name the found message prints. The sequences known to this image are the
# boot program's patch of the kernel's pad code (the B table's last entry), its geometry set-up's
# copy over a kernel routine (the C table's last) and its memory-card library's three patches (the C
# table's sixth and seventh, the B table's ninth); every other entry's signature is 0, which no real code
# run hashes to in practice: other sites are reported as unknown, and it is the kernel's switch word that
# decides whether that stops the console.
        .include "bios.inc"

        .equ    PAD_PATCH_SIGNATURE, 0x903BFA6C     # the boot program's words at 0x801DC368, B mask
        .equ    GTE_PATCH_SIGNATURE, 0x152A863A     # the boot program's words at 0x801D8E9C, C mask
        .equ    CARD_HOOK_SIGNATURE, 0x63E9E6F7     # at 0x801D37CC, C mask
        .equ    CARD_DELAY_SIGNATURE, 0x917D4AE4    # at 0x801D3884, B mask
        .equ    CARD_RESTORE_SIGNATURE, 0x030666BE  # at 0x801D3914, C mask

# text NAME, START, END, "TEXT": the text at START, its block filled with zero bytes up to END.
.macro text name, start, end, body
        rom_data \name, \start, \end
        .asciz  "\body"
        .fill   \end - kv_block_base - (. - kv_block_start), 1, 0
.endm

        # letter, signature, entry name, code address
        text    patch_found_text, 0xBFC09D2C, 0xBFC09D6C, "patch %c%08x: %s at %08x\n"
        text    patch_unknown_text, 0xBFC09D6C, 0xBFC09DA0, "patch %c%08x: unknown code at %08x\n"
        text    patch_passed_text, 0xBFC09DA0, 0xBFC09DC8, "patch %c%08x: left as it is\n"
        text    patch_stop_text, 0xBFC09DC8, 0xBFC09DF0, "patch %c%08x: stopped\n"
        text    patch_pad_name, 0xBFC09DF0, 0xBFC09E00, "pad driver"
        text    patch_card_name, 0xBFC09E00, 0xBFC09E10, "card driver"
        text    patch_kept_name, 0xBFC09E10, 0xBFC09E20, "kept as it is"
        text    patch_copy_name, 0xBFC26318, 0xBFC26328, "kernel copy"

.macro entry handler, name
        .word   0, \handler, \name
.endm

# The C0 table's sites: library versions that need no change.
        rom_data patch_table_c, 0xBFC0A420, 0xBFC0A480
        entry   0xBFC08060, 0xBFC09E10
        entry   0xBFC08068, 0xBFC09E10
        entry   0xBFC08070, 0xBFC09E10
        entry   0xBFC0809C, 0xBFC09E10
        entry   0xBFC080A4, 0xBFC09E10
        # The boot program's card hook and restore, after their B0 0x56 (0x801D37CC, 0x801D3914), in
        # place of two declining entries that never matched.
        .word   CARD_HOOK_SIGNATURE, 0xBFC26400, 0xBFC09E00
        .word   CARD_RESTORE_SIGNATURE, 0xBFC26430, 0xBFC09E00
        # The boot program's copy over the routine the table's seventh entry names: the signature of its
        # code after B0 0x56 (0x801D8E9C). It takes the place of a declining entry that never matched.
        .word   GTE_PATCH_SIGNATURE, 0xBFC26300, 0xBFC26318

# The B0 table's sites: the pad and card library code the serial driver's words and flags change.
        rom_data patch_table_b, 0xBFC0A480, 0xBFC0A4F8
        entry   0xBFC08078, 0xBFC09E00
        entry   0xBFC080AC, 0xBFC09E00
        entry   0xBFC080D0, 0xBFC09E00
        entry   0xBFC0810C, 0xBFC09DF0
        entry   0xBFC0817C, 0xBFC09DF0
        entry   0xBFC081EC, 0xBFC09DF0
        entry   0xBFC08220, 0xBFC09DF0
        entry   0xBFC08254, 0xBFC09DF0
        # The boot program's card delay exchange, after its B0 0x57 (0x801D3884).
        .word   CARD_DELAY_SIGNATURE, 0xBFC26418, 0xBFC09E00
        # The boot program's kernel pad patch: the signature of its code after B0 0x57 (0x801DC368).
        .word   PAD_PATCH_SIGNATURE, 0xBFC26200, 0xBFC09DF0

# Two bits a word of the 16: the branch offsets and the variables' low halves of the library code
# vary between builds, so the words holding them count by their upper halves (code 1).
        rom_data patch_masks, 0xBFC0A4F8, 0xBFC0A500
        .byte   0x00, 0x55, 0x55, 0x00          # the C table's
        .byte   0x00, 0x55, 0x55, 0x00          # the B table's

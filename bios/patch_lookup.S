# The library-code patch lookup that the B0 and C0 table-address services run on their caller's code:
# a signature of the 16 code words after the call site, a search of the image's code-patch table of the
# kind, the messages, and the handler the matching entry names (patch_handlers.S). A site whose words
# 0, 1 and 3 are zero has been patched already; a signature no entry knows is reported and, unless the
# kernel's switch word is set, stops the console.
        .include "bios.inc"
        .include "kernel.inc"

        .equ    PRINT, 0xBFC06990               # A0 0x3F's formatted print
        .equ    FOUND_TEXT, 0xBFC09D2C          # kept in s4; the other texts lie after it
        .equ    STOP_BYTE, 0x1F802081

# Signature of a2 words from a0, each masked by a two-bit code of the mask bytes from a1 (four codes a
# byte, the lowest bits first: 0 the word, 1 its upper half, 2 its top six bits, 3 nothing) and mixed
# into h = 0x5810D659 as (h + mix(word)) * 0xB503198F. h lives in LO between the words. A leaf:
# returns with a2 = 0, a0 four bytes past the last word and a1 past the last mask byte read; changes
# a3, t0-t7, v1, HI and LO.
        rom_routine code_signature, 0xBFC07DBC, 0xBFC07E84
        lui     $v0, 0x5810
        ori     $v0, $v0, 0xD659
        mtlo    $v0
        addiu   $t0, $zero, 1                   # the code holder: 1 when a new mask byte is due
        addiu   $a3, $zero, 1
        addiu   $v1, $zero, 2
        lui     $t1, 0xB503
        ori     $t1, $t1, 0x198F
        lui     $t2, 0x27D4
        ori     $t2, $t2, 0xEB2F
        j       signature_test
        nop
        placed_at 0xBFC07DEC
signature_word:
        beq     $t0, $a3, signature_mask_byte
        addiu   $a2, $a2, -1
        b       signature_code
        nop
        placed_at 0xBFC07DFC
signature_mask_byte:
        lbu     $t4, 0($a1)
        addiu   $a1, $a1, 1
        ori     $t0, $t4, 0x100                 # four codes, then the marker bit brings back 1
        placed_at 0xBFC07E08
signature_code:
        andi    $t3, $t0, 3
        beq     $t3, $zero, signature_whole
        srl     $t0, $t0, 2
        lui     $t6, 0xFFFF
        beq     $t3, $a3, signature_mix
        nop
        beq     $t3, $v1, signature_mix
        lui     $t6, 0xFC00
        b       signature_mix
        addu    $t6, $zero, $zero
        placed_at 0xBFC07E30
signature_whole:
        addiu   $t6, $zero, -1
        placed_at 0xBFC07E34
signature_mix:
        lw      $t5, -4($a0)
        mflo    $v0
        and     $t5, $t5, $t6
        srl     $t7, $t5, 16
        xor     $t7, $t7, $t5
        xori    $t7, $t7, 0x3D
        sll     $t5, $t7, 3
        addu    $t7, $t5, $t7                   # * 9
        srl     $t5, $t7, 4
        xor     $t7, $t7, $t5
        mult    $t7, $t2
        mflo    $t7
        srl     $t5, $t7, 15
        xor     $t7, $t7, $t5
        addu    $v0, $v0, $t7
        mult    $v0, $t1
        placed_at 0xBFC07E74
signature_test:
        bne     $a2, $zero, signature_word
        addiu   $a0, $a0, 4
        jr      $ra
        mflo    $v0

# The lookup for the code at a0 in the table of kind a1 (0 the B0 table's, letter B; 1 the C0 table's,
# letter C; any other: no table, letter x, mask bytes from address 0). v0 = 0 for a patched site, 2 when
# the handler declined, else what the closing tail call returns (A0 0x44 after a patch, the print when
# the switch word lets an unknown site pass). Registers: s0 the code, s1 the entry, s2 the letter, s3
# the entries left, s4 the found text, a2 the signature (kept at sp+24 across calls).
        rom_routine patch_lookup, 0xBFC07E84, 0xBFC08060
        lw      $t6, 0($a0)
        addiu   $t0, $zero, 1                   # the kind of the C table
        bne     $t6, $zero, lookup_frame
        nop
        lw      $t6, 4($a0)
        nop
        bne     $t6, $zero, lookup_frame
        nop
        lw      $t6, 12($a0)
        nop
        beq     $t6, $zero, lookup_patched
        nop
        placed_at 0xBFC07EB4
lookup_frame:
        addiu   $sp, $sp, -56
        sw      $s0, 32($sp)
        sw      $s1, 36($sp)
        sw      $s2, 40($sp)
        sw      $s3, 44($sp)
        sw      $s4, 48($sp)
        beq     $a1, $zero, lookup_kind_b
        sw      $ra, 52($sp)
        addiu   $s2, $zero, 0x78                # x
        beq     $a1, $t0, lookup_kind_c
        addu    $s3, $zero, $zero
        addu    $a1, $zero, $zero
        lui     $s4, %hi(FOUND_TEXT)
        addiu   $s4, $s4, %lo(FOUND_TEXT)
        placed_at 0xBFC07EEC
lookup_signature:
        addu    $s0, $a0, $zero
        jal     code_signature
        addiu   $a2, $zero, 16
        placed_at 0xBFC07EF8
        sw      $v0, 24($sp)
        b       lookup_test
        addu    $a2, $v0, $zero
        placed_at 0xBFC07F04
lookup_test:
        bne     $s3, $zero, lookup_compare
        nop
        addiu   $a0, $s4, 0x40                  # not found: letter, signature, code
        addu    $a1, $s2, $zero
        addu    $a3, $s0, $zero
        jal     PRINT
        nop
        placed_at 0xBFC07F20
        lw      $t0, PATCH_SWITCH($zero)
        lw      $a2, 24($sp)
        nop
        beq     $t0, $zero, lookup_stop
        nop
        addu    $a1, $s2, $zero                 # the switch is set: report and return
        addiu   $a0, $s4, 0x74
        lw      $ra, 52($sp)
        lw      $s4, 48($sp)
        lw      $s3, 44($sp)
        lw      $s2, 40($sp)
        lw      $s1, 36($sp)
        lw      $s0, 32($sp)
        j       PRINT
        addiu   $sp, $sp, 56
        placed_at 0xBFC07F5C
lookup_kind_b:
        lui     $s4, %hi(FOUND_TEXT)
        addiu   $s4, $s4, %lo(FOUND_TEXT)
        addiu   $s1, $s4, 0xBFC0A480 - FOUND_TEXT
        addiu   $a1, $s4, 0xBFC0A4FC - FOUND_TEXT
        addiu   $s2, $zero, 0x42                # B
        j       lookup_signature
        addiu   $s3, $zero, 10
        placed_at 0xBFC07F78
lookup_kind_c:
        lui     $s4, %hi(FOUND_TEXT)
        addiu   $s4, $s4, %lo(FOUND_TEXT)
        addiu   $s1, $s4, 0xBFC0A420 - FOUND_TEXT
        addiu   $a1, $s4, 0xBFC0A4F8 - FOUND_TEXT
        addiu   $s2, $zero, 0x43                # C
        j       lookup_signature
        addiu   $s3, $zero, 8
        placed_at 0xBFC07F94
lookup_compare:
        lw      $t0, 0($s1)
        nop
        bne     $t0, $a2, lookup_next
        nop
        lw      $a3, 8($s1)                     # found: letter, signature, name, and the code at sp+16
        sw      $s0, 16($sp)
        addu    $a0, $s4, $zero
        jal     PRINT
        addu    $a1, $s2, $zero
        placed_at 0xBFC07FB8
        lw      $t9, 4($s1)
        nop
        jalr    $t9
        addu    $a0, $s0, $zero
        placed_at 0xBFC07FC8
        lw      $a2, 24($sp)
        beq     $v0, $zero, lookup_again        # 0: the same entry once more, one count less
        addiu   $t0, $zero, 2
        beq     $v0, $t0, lookup_declined
        addiu   $t1, $zero, 0x44
        sw      $zero, 0($s0)                   # patched: the site reads as patched from now on
        sw      $zero, 4($s0)
        lw      $ra, 52($sp)
        lw      $s4, 48($sp)
        lw      $s3, 44($sp)
        lw      $s2, 40($sp)
        lw      $s1, 36($sp)
        lw      $s0, 32($sp)
        addiu   $t9, $zero, 0xA0
        jr      $t9
        addiu   $sp, $sp, 56
        placed_at 0xBFC08008
lookup_next:
        addiu   $s1, $s1, 12
lookup_again:
        b       lookup_test
        addiu   $s3, $s3, -1
        placed_at 0xBFC08014
lookup_stop:
        addiu   $a0, $s4, 0x9C
        jal     PRINT
        addu    $a1, $s2, $zero
        placed_at 0xBFC08020
        addiu   $a0, $zero, 1                   # interrupts off for good
        syscall
        lui     $t0, %hi(STOP_BYTE)
        sb      $zero, %lo(STOP_BYTE)($t0)
        stops_here 0xBFC08030
lookup_halt:
        b       lookup_halt
        nop
        placed_at 0xBFC08038
lookup_declined:
        lw      $ra, 52($sp)
        lw      $s4, 48($sp)
        lw      $s3, 44($sp)
        lw      $s2, 40($sp)
        lw      $s1, 36($sp)
        lw      $s0, 32($sp)
        jr      $ra
        addiu   $sp, $sp, 56
        placed_at 0xBFC08058
lookup_patched:
        jr      $ra
        addu    $v0, $zero, $zero

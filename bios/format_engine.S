# The BIOS's full formatting engine: a0 = output routine, a1 = context word, a2 = format, a3 = the
# first argument word. Literal runs, padding and converted fields go to the output routine as
# (address, count >= 1, context); v0 = the characters handed over, or -1 for a format that ends in a
# lone "%". Keeps s0-s7, fp, sp and ra; the output routine must keep them too, since the engine's whole
# state lives there while a directive is handled:
#   s1 the format character, s3 the argument pointer, s4 the output routine, fp the count,
#   v1 the conversion character, a0 the precision (-1 none, else 0..60), s7 the width (at most 90),
#   s6 left-align, s5 centre, t3 "#", t4 "0", t5 space, t6 "+";
#   at a handler's entry a2 = the descriptor's index, a1 = 2 x a2, t2 = the descriptor table, t8 = kind.
# s0 and s2 name the text the field output writes: the start of the latest literal run or the latest
# conversion's text, and the latest conversion's length (both 0 at the start).
        .include "bios.inc"

        .equ    PAD_TEXT, 0xBFC1E278            # 52 spaces, written in pieces of at most 52
        .equ    DESCRIPTOR_BASE, 0xBFC20000     # the descriptor table lies 0x1D50 below it
        .equ    DESCRIPTOR_OFFSET, -0x1D50
        .equ    HANDLER_TABLE, 0xBFC1E244       # the handler of each kind 0-12
        .equ    DIRECTIVE_TEXT, 0xBFC09F00      # written for a "%" that ends the format
        .equ    EMIT_FIELD, 0xBFC08E3C          # the field output: pads and writes s2 bytes from s0
        .equ    CONV_MISSING, 0xBFC08C58        # a character no descriptor names
        .equ    DESCRIPTORS, 22
        .equ    KINDS, 13
        .equ    WIDTH_MAX, 90
        .equ    PRECISION_MAX, 60

        rom_routine format_to_sink, 0xBFC088F0, 0xBFC08C58
        addiu   $sp, $sp, -184
        sw      $s0, 144($sp)
        sw      $s1, 148($sp)
        sw      $s2, 152($sp)
        sw      $s3, 156($sp)
        sw      $s4, 160($sp)
        sw      $s5, 164($sp)
        sw      $s6, 168($sp)
        sw      $s7, 172($sp)
        sw      $fp, 176($sp)
        sw      $ra, 180($sp)
        sw      $a1, 188($sp)                   # the context word, in the caller's home word
        lui     $t0, %hi(DESCRIPTOR_BASE)
        sw      $t0, 124($sp)
        lui     $t0, %hi(PAD_TEXT)
        addiu   $t0, $t0, %lo(PAD_TEXT)
        sw      $t0, 120($sp)
        lui     $t0, %hi(HANDLER_TABLE)
        addiu   $t0, $t0, %lo(HANDLER_TABLE)
        sw      $t0, 128($sp)
        addu    $s4, $a0, $zero
        addu    $s1, $a2, $zero
        addu    $s3, $a3, $zero
        addu    $fp, $zero, $zero
        addu    $s0, $zero, $zero
        addu    $s2, $zero, $zero

# The main loop; the field output comes back here after every directive.
        placed_at 0xBFC08958
format_next:
        lb      $v1, 0($s1)
        addiu   $t0, $zero, 37                  # "%"
        beq     $v1, $zero, format_return
        addu    $v0, $fp, $zero
        lw      $a2, 188($sp)
        beq     $v1, $t0, format_run_end
        nop
        addu    $s0, $s1, $zero                 # a run of literal text starts here
run_scan:
        addiu   $s1, $s1, 1
        lb      $v1, 0($s1)
        nop
        beq     $v1, $zero, run_write
        subu    $a1, $s1, $s0
        bne     $v1, $t0, run_scan
        nop
        nop
run_write:
        addu    $a0, $s0, $zero
        nop
        jalr    $s4
        addu    $fp, $fp, $a1                   # (the delay slot runs before the routine)
        placed_at 0xBFC089A8
        lb      $v1, 0($s1)                     # where the run stopped: the end, or a "%"
        nop
format_run_end:
        beq     $v1, $zero, format_return
        addu    $v0, $fp, $zero

# A directive: s1 at its "%".
        lb      $v1, 1($s1)
        addiu   $s1, $s1, 1
        bne     $v1, $zero, directive_start
        nop
        lui     $a0, %hi(DIRECTIVE_TEXT)        # a "%" that ends the format
        addiu   $a0, $a0, %lo(DIRECTIVE_TEXT)
        lw      $a2, 188($sp)
        jalr    $s4
        addiu   $a1, $zero, 1
        placed_at 0xBFC089DC
        j       format_return
directive_start:
        addiu   $v0, $zero, -1                  # (the delay slot above; harmless for a directive)
        addu    $s6, $zero, $zero               # no flags yet
        addu    $s5, $zero, $zero
        addu    $t3, $zero, $zero
        addu    $t4, $zero, $zero
        addu    $t5, $zero, $zero
        addu    $t6, $zero, $zero
        nop
        nop
        nop
        nop
        j       flag_test
        xori    $t0, $v1, 45                    # "-"

        placed_at 0xBFC08A14
format_return:
        lw      $ra, 180($sp)
        lw      $fp, 176($sp)
        lw      $s7, 172($sp)
        lw      $s6, 168($sp)
        lw      $s5, 164($sp)
        lw      $s4, 160($sp)
        lw      $s3, 156($sp)
        lw      $s2, 152($sp)
        lw      $s1, 148($sp)
        lw      $s0, 144($sp)
        jr      $ra
        addiu   $sp, $sp, 184

# The flags, one case each; every case goes on with the next character.
        placed_at 0xBFC08A44
flag_minus:
        b       flag_next
        addiu   $s6, $zero, 1
flag_zero:
        b       flag_next
        addiu   $t4, $zero, 1
flag_centre:
        b       flag_next
        addiu   $s5, $zero, 1
flag_hash:
        b       flag_next
        addiu   $t3, $zero, 1
flag_plus:
        b       flag_next
        addiu   $t6, $zero, 1
flag_space:
        addiu   $t5, $zero, 1
        placed_at 0xBFC08A70
flag_next:
        addiu   $s1, $s1, 1
        lb      $v1, 0($s1)
        b       flag_test
        xori    $t0, $v1, 45                    # "-"

# A descriptor names the conversion character: a "p" is always eight digits in the alternate form;
# a kind of 13 or more converts nothing, any other goes to the handler of its kind (t8 was loaded
# with the character's word, t1 holds "p").
        placed_at 0xBFC08A80
descriptor_found:
        lw      $t9, 128($sp)
        sll     $t0, $t8, 2
        bne     $v1, $t1, found_kind
        sltiu   $t7, $t8, KINDS
        addiu   $t3, $zero, 1
        addiu   $s7, $zero, 8
found_kind:
        addu    $t9, $t9, $t0
        lw      $t9, 0($t9)
        bne     $t7, $zero, found_handler
        nop
        j       EMIT_FIELD                      # the text s0 and s2 still name, and the padding
        nop
found_handler:
        jr      $t9
precision_dot:
        addiu   $t0, $zero, 42                  # (the delay slot above; "*" for the precision)

# A ".": t7 holds the character after it. ".*" takes the absolute value of the next argument word;
# digits are read as the width's are, no digits giving 0.
        bne     $t7, $t0, precision_digits
        addiu   $s1, $s1, 1                     # past the "."
        lw      $a0, 0($s3)
        addiu   $s3, $s3, 4
        b       precision_loop_entry            # v1 still holds the ".", so no digit follows
        addiu   $s1, $s1, 1                     # past the "*"
precision_digits:
        addu    $a0, $zero, $zero
        addu    $v1, $t7, $zero
precision_loop_entry:
        addiu   $t0, $v1, -48
        b       precision_test
        sltiu   $t2, $t0, 10
precision_digit:
        addiu   $s1, $s1, 1
        lb      $v1, 0($s1)
        sll     $t2, $a0, 2
        addu    $t2, $t2, $a0
        sll     $t2, $t2, 1
        addu    $a0, $t2, $t0                   # precision * 10 + digit, wrapping
        addiu   $t0, $v1, -48
        sltiu   $t2, $t0, 10
precision_test:
        bne     $t2, $zero, precision_digit
        nop
        bgez    $a0, precision_done
        nop
        subu    $a0, $zero, $a0
precision_done:
        lb      $v1, 0($s1)                     # the character after the precision
        nop
        j       precision_clamp
        addiu   $t1, $zero, 108                 # "l"

# The flag tests: t0 = the character XOR the flag tried first.
        placed_at 0xBFC08B28
flag_test:
        beq     $t0, $zero, flag_minus
        xori    $t0, $v1, 48                    # "0"
        beq     $t0, $zero, flag_zero
        xori    $t0, $v1, 61                    # "="
        beq     $t0, $zero, flag_centre
        xori    $t0, $v1, 35                    # "#"
        beq     $t0, $zero, flag_hash
        xori    $t0, $v1, 43                    # "+"
        beq     $t0, $zero, flag_plus
        xori    $t0, $v1, 32                    # " "
        beq     $t0, $zero, flag_space
        nop

# The width: "*" takes the next argument word, a negative one left-aligning the field whatever "="
# said; else decimal digits. Centring wins over "-". A width still negative (the most negative word
# from "*", or digits that wrapped) pads nothing, so it becomes 0; one above 90 becomes 90.
        xori    $t0, $s5, 1
        and     $s6, $s6, $t0
        addu    $s7, $zero, $zero
        addiu   $a0, $zero, -1                  # no precision unless a "." gives one
        addiu   $t9, $zero, WIDTH_MAX
        addiu   $t0, $zero, 42                  # "*"
        bne     $v1, $t0, width_test
        addiu   $t0, $v1, -48
        lw      $s7, 0($s3)
        addiu   $s1, $s1, 1
        bgez    $s7, width_star_done
        addiu   $s3, $s3, 4
        subu    $s7, $zero, $s7                 # the most negative word stays negative
        addiu   $s6, $zero, 1
width_star_done:
        b       width_clamp
        sltiu   $t0, $s7, WIDTH_MAX + 1         # 0 to 90
width_digit:
        addiu   $s1, $s1, 1
        lb      $v1, 0($s1)
        sll     $t2, $s7, 2
        addu    $t2, $t2, $s7
        sll     $t2, $t2, 1
        addu    $s7, $t2, $t0                   # width * 10 + digit, wrapping
        addiu   $t0, $v1, -48
width_test:
        sltiu   $t2, $t0, 10
        bne     $t2, $zero, width_digit
        nop
        sltiu   $t0, $s7, WIDTH_MAX + 1
width_clamp:
        lb      $v1, 0($s1)                     # the character after the width
        bne     $t0, $zero, precision_test_dot
        sra     $t2, $s7, 31                    # all ones for a negative width
        j       precision_test_dot
        srlv    $s7, $t9, $t2                   # 90 shifted by 0, or by 31 to 0

# One "l" is skipped; a second one is the conversion character.
        placed_at 0xBFC08BD8
length_skip:
        lb      $v1, 1($s1)
        nop
        nop
        b       descriptor_search
        addiu   $s1, $s1, 1

        placed_at 0xBFC08BEC
precision_test_dot:
        lb      $t7, 1($s1)                     # the character after a "."
        addiu   $t1, $zero, 46                  # "."
        beq     $v1, $t1, precision_dot
        addiu   $t1, $zero, 108                 # "l"

# The precision is clamped to 60 (none stays -1), the length modifier looked at, and the descriptors
# searched in order; the first that names the conversion character wins.
precision_clamp:
        lw      $t2, 124($sp)
        slti    $t9, $a0, PRECISION_MAX + 1
        addiu   $t9, $t9, -1                    # 0 within the bound, else all ones
        addiu   $a3, $a0, -PRECISION_MAX
        and     $a3, $a3, $t9
        subu    $a0, $a0, $a3
        addu    $a2, $zero, $zero
        beq     $v1, $t1, length_skip
        addiu   $t2, $t2, DESCRIPTOR_OFFSET     # the descriptor table
        nop
        nop
descriptor_search:
        slti    $t9, $a2, DESCRIPTORS
        beq     $t9, $zero, format_conv_missing # none names it
        sll     $a1, $a2, 1
        addu    $t0, $a1, $a2
        sll     $t0, $t0, 3
        addu    $t0, $t2, $t0                   # descriptor a2, 24 bytes each
        lw      $t1, 0($t0)
        lw      $t8, 20($t0)                    # its kind
        beq     $t1, $v1, descriptor_found
        addiu   $t1, $zero, 112                 # "p"
        b       descriptor_search
        addiu   $a2, $a2, 1

# The RAM kernel's data that comes with its image: the two handler records it installs, the A0 table's
# template, the B0, C0 and fourth call tables, the default return buffer and the exception stack word.
# A slot whose routine is not in the image names the report of a call without a routine, which stops
# the console naming the table, the number and the caller.
        .include "bios.inc"
        .include "kernel.inc"

# The generic interrupt dispatcher's record and the system-call routine's: each is asked through its
# verifier word and has no handler, since both routines leave nothing for a handler to do (a record
# whose verifier is 0 is passed over, so the verifier word is the one that must hold the routine).
        kernel_data handler_records, 0x0000462C, 0x0000464C
        .word   0, 0, IRQ_DISPATCHER, 0         # next, handler, verifier, one more word
        .word   0, 0, SYSCALL_ROUTINE, 0

# The A0 table's template, copied to RAM 0x200 at boot: the jump buffers, the text, number, random,
# search and sort services, the block services and byte blocks, the second heap's entries, the
# executable services, the cache flush and vector install, the GPU services, the CD-ROM driver's
# removal (the tear-down) and starters, the memory-card device with its driver's calls and the game's
# card check, the boot configuration, the system-error report, the RAM size and system information.
        kernel_data a0_template, 0x0000464C, 0x0000494C
        .fill   0x0A, 4, UNIMPLEMENTED_CALL # 0x00-0x09
        .word   0xBFC05E74                      # 0x0A: a hexadecimal digit's value, a0 = character
        .word   UNIMPLEMENTED_CALL              # 0x0B
        .word   0xBFC086E8                      # 0x0C: a0's value in the base a2, its end at a1
        .word   0xBFC086E8                      # 0x0D: the same, signed
        .word   0xBFC05EC4                      # 0x0E: the absolute value, a0
        .word   0xBFC05EC4                      # 0x0F: the same for a long
        .word   0xBFC05C00                      # 0x10: a decimal text's value, a0 = text
        .word   0xBFC05C0C                      # 0x11: the same for a long
        .word   0xBFC05ED4                      # 0x12: a decimal text's value at a1, v0 = its end
        .word   0xBFC066B0                      # 0x13: save the jump buffer a0 (v0 = 0)
        .word   0xBFC066EC                      # 0x14: back to the jump buffer a0 with v0 = a1
        .word   0xBFC058C8                      # 0x15: append a1 to a0
        .word   0xBFC059F4                      # 0x16: append at most a2 bytes of a1 to a0
        .word   0xBFC05A44                      # 0x17: compare a0 with a1
        .word   0xBFC05A68                      # 0x18: compare at most a2 bytes
        .word   0xBFC0590C                      # 0x19: copy a1 to a0
        .word   0xBFC05930                      # 0x1A: copy a1 to exactly a2 bytes at a0
        .word   0xBFC059CC                      # 0x1B: the length of a0
        .word   0xBFC0596C                      # 0x1C: the first a1 in a0
        .word   0xBFC0599C                      # 0x1D: the last a1 in a0
        .word   0xBFC0596C                      # 0x1E: the first a1 in a0
        .word   0xBFC0599C                      # 0x1F: the last a1 in a0
        .word   0xBFC05F08                      # 0x20: the first byte of a0 in the set a1
        .word   0xBFC05F48                      # 0x21: the longest run of a0 inside the set a1
        .word   0xBFC05FA8                      # 0x22: the longest run of a0 outside the set a1
        .word   0xBFC06008                      # 0x23: the next token of a0 (0: go on), a1 = delimiters
        .word   0xBFC05AA4                      # 0x24: where a1 starts in a0
        .word   0xBFC05858                      # 0x25: upper-case a0
        .word   0xBFC05878                      # 0x26: lower-case a0
        .word   0xBFC0604C                      # 0x27: copy a2 bytes from a0 to a1, nothing from address 0
        .word   0xBFC06084                      # 0x28: clear a1 bytes at a0
        .word   0xBFC060C4                      # 0x29: compare a2 bytes at a0 and a1, 0 for address 0
        .word   0xBFC085D8                      # 0x2A: copy a2 bytes from a1 to a0
        .word   MEMORY_FILL                     # 0x2B: a0 = destination, a1 = byte, a2 = count
        .word   0xBFC08604                      # 0x2C: move a2 bytes from a1 to a0, ranges may overlap
        .word   0xBFC08674                      # 0x2D: compare a2 bytes at a0 and a1
        .word   0xBFC05894                      # 0x2E: the first a1 in the a2 bytes at a0
        .word   0xBFC060E4                      # 0x2F: the next random number
        .word   0xBFC06110                      # 0x30: the random generator's state := a0
        .word   0xBFC08478                      # 0x31: sort a1 elements of a2 bytes at a0, compare a3
        .word   UNIMPLEMENTED_CALL              # 0x32
        .word   HEAP1_ALLOCATE                  # 0x33: a0 = size
        .word   HEAP1_FREE                      # 0x34: a0 = pointer
        .word   0xBFC0611C                      # 0x35: the predicate (fifth argument) for a2 counts
        .word   0xBFC06180                      # 0x36: bisection for a0 in a2 elements of a3 bytes at a1
        .word   HEAP0_ALLOCATE_CLEAR            # 0x37: a0 = elements, a1 = element size
        .word   HEAP1_RESIZE                    # 0x38: a0 = pointer, a1 = size
        .word   HEAP1_SET_UP                    # 0x39: a0 = region, a1 = its size
        .fill   0x3F - 0x3A, 4, UNIMPLEMENTED_CALL # 0x3A-0x3E
        .word   FORMAT_PRINT                    # 0x3F: a0 = format, the arguments after it
        .word   UNIMPLEMENTED_CALL              # 0x40
        .word   0xBFC0637C                      # 0x41: the header of the program named a0 into the record a1
        .word   0xBFC063E4                      # 0x42: load the program named a0, its record a1
        .word   0xBFC06634                      # 0x43: start the record a0's program with a1, a2
        .word   0xBFC057F0                      # 0x44: flush the instruction cache
        .word   0xBFC05B24                      # 0x45: install the A0, B0 and C0 vectors
        .word   0xBFC051F8                      # 0x46: upload a rectangle by CPU writes, a0-a3, words
        .word   0xBFC053C4                      # 0x47: upload a rectangle by DMA, a0-a3, source
        .word   0xBFC05190                      # 0x48: the GPU control word a0
        .word   0xBFC05474                      # 0x49: the GPU command word a0
        .word   0xBFC054A0                      # 0x4A: the a1 GPU command words at a0
        .word   0xBFC054F4                      # 0x4B: start the command list at a0
        .word   0xBFC051A0                      # 0x4C: reset the GPU's command and DMA state
        .word   0xBFC052E4                      # 0x4D: the GPU status word
        .word   0xBFC052F4                      # 0x4E: wait until the GPU can take data
        .fill   0x51 - 0x4F, 4, UNIMPLEMENTED_CALL # 0x4F-0x50
        .word   0xBFC0648C                      # 0x51: load and run the program named a0, stack a1, a2
        .fill   0x70 - 0x52, 4, UNIMPLEMENTED_CALL # 0x52-0x6F
        .word   0xBFC05E6C                      # 0x70: answers 0; the boot program's card start-up calls it
        .word   UNIMPLEMENTED_CALL              # 0x71
        .word   0xBFC02DEC                      # 0x72: remove the CD-ROM driver, events and records
        .fill   0x78 - 0x73, 4, UNIMPLEMENTED_CALL # 0x73-0x77
        .word   CD_SEEK_START                   # 0x78: a0 = minute, second, sector
        .fill   0x7C - 0x79, 4, UNIMPLEMENTED_CALL # 0x79-0x7B
        .word   CD_STATUS_START                 # 0x7C: a0 = the status byte's address
        .word   UNIMPLEMENTED_CALL              # 0x7D
        .word   CD_READ_START                   # 0x7E: a0 = sectors, a1 = buffer, a2 = mode
        .fill   0x95 - 0x7F, 4, UNIMPLEMENTED_CALL # 0x7F-0x94
        .word   CD_STARTUP                      # 0x95: the driver's and the controller's start-up
        .word   0xBFC030BC                      # 0x96: add the CD-ROM device
        .word   0xBFC02DD8                      # 0x97: add the memory-card device "bu"
        .word   0xBFC07D94                      # 0x98: the console port device, for standard-stream modes other than 0 and 1
        .word   0xBFC07DA8                      # 0x99: the console stream, for standard-stream mode 0
        .fill   0x9C - 0x9A, 4, UNIMPLEMENTED_CALL # 0x9A-0x9B
        .word   0xBFC073E0                      # 0x9C: the configuration := events a0, threads a1, stack a2
        .word   0xBFC073F8                      # 0x9D: events, threads, stack into the words at a0, a1, a2
        .word   UNIMPLEMENTED_CALL              # 0x9E
        .word   0xBFC062A8                      # 0x9F: the installed RAM := a0 MB
        .word   UNIMPLEMENTED_CALL              # 0xA0
        .word   0xBFC26000                      # 0xA1: report the system error a1 of the class a0
        .word   0xBFC03D28                      # 0xA2: queue the CD-ROM's interrupt records
        .word   0xBFC03DA0                      # 0xA3: take them out of the chain
        .fill   0xA7 - 0xA4, 4, UNIMPLEMENTED_CALL # 0xA4-0xA6
        .word   0xBFC00EE0                      # 0xA7: the card driver's call when a request ended well
        .word   0xBFC01570                      # 0xA8: its call after an error
        .word   0xBFC015E0                      # 0xA9: its call after a time-out
        .word   0xBFC01650                      # 0xAA: its call for a new card
        .word   0xBFC00CFC                      # 0xAB: the game's card check, a0 = channel: a status request
        .word   0xBFC016C0                      # 0xAC: the game's card check, a0 = channel: the header's frame read
        .fill   0xB2 - 0xAD, 4, UNIMPLEMENTED_CALL # 0xAD-0xB1
        .word   0xBFC04330                      # 0xB2: the file layer's abort with a value
        .word   UNIMPLEMENTED_CALL              # 0xB3
        .word   0xBFC06220                      # 0xB4: system information, a0 = the query
        .word   0xBFC05BA4                      # 0xB5: the ROM's start-up table word's address
        .word   0xBFC05E6C                      # 0xB6: answers 0
        .fill   A0_TEMPLATE_SIZE / 4 - 0xB7, 4, UNIMPLEMENTED_CALL

# The C0 table: the chain services, and the set-ups where the boot calls them (0x00 with the slot for
# the root counters, 0x01 with the slot for system calls, 0x08 with the kernel heap's region, 0x0C with
# the slot for the interrupt dispatcher), the auto-acknowledge setter beside the dispatcher's installer,
# the root counters' fast-acknowledge setter, the console input buffer's append and take, the free
# thread block's search, the exception vector's install, the A0 table's patch and the card find mode.
        kernel_data c0_table, 0x0000494C, 0x000049CC
        .word   COUNTER_INSTALL                 # 0x00: a0 = slot
        .word   SYSCALL_INSTALL                 # 0x01: a0 = slot
        .word   CHAIN_PUSH                      # 0x02: a0 = slot, a1 = record
        .word   CHAIN_UNLINK                    # 0x03: a0 = slot, a1 = record
        .word   UNIMPLEMENTED_CALL              # 0x04
        .word   0xBFC06834                      # 0x05: the first free thread block's index
        .word   UNIMPLEMENTED_CALL              # 0x06
        .word   0xBFC05B64                      # 0x07: install the exception vector
        .word   HEAP0_SET_UP                    # 0x08: a0 = region, a1 = its size
        .word   UNIMPLEMENTED_CALL              # 0x09
        .word   COUNTER_FAST_ACK_SET            # 0x0A: a0 = counter, a1 = word
        .word   UNIMPLEMENTED_CALL              # 0x0B
        .word   DISPATCHER_INSTALL              # 0x0C: a0 = slot
        .word   AUTO_ACK_SET                    # 0x0D: a0 = source, a1 = value
        .fill   0x12 - 0x0E, 4, UNIMPLEMENTED_CALL # 0x0E-0x11
        .word   0xBFC04080                      # 0x12: the file layer's start-up, a0 = mode
        .word   0xBFC066B0                      # 0x13: save the jump buffer a0 (v0 = 0)
        .word   0xBFC066EC                      # 0x14: back to the jump buffer a0 with v0 = a1
        .word   CONSOLE_INPUT_PUT               # 0x15: a0 = the console input buffer, a1 = a value
        .word   CONSOLE_INPUT_SCAN              # 0x16: the console devices' input into the buffer
        .word   CONSOLE_INPUT_TAKE              # 0x17: a0 = the console input buffer
        .word   UNIMPLEMENTED_CALL              # 0x18
        .word   IO_REQUEST_REPORT               # 0x19: a0 = a text, a1 = a value
        .word   0xBFC25070                      # 0x1A: the card find mode := a0
        .word   UNIMPLEMENTED_CALL              # 0x1B
        .word   0xBFC05C14                      # 0x1C: patch the A0 table from the B0 table
        .word   0xBFC2507C                      # 0x1D: the card find mode
        .word   0xBFC05B94                      # 0x1E: clear the word at a0 + 24
        .word   0xBFC05B9C                      # 0x1F: answers 0

# The B0 table: the kernel heap's allocate and free, the root counters' register calls, event delivery,
# the event and thread services, the pad and card services' set-up, start and stop, the return from an
# exception and its buffer, the file calls and the directory search, the console character, the card
# requests and the C0 and B0 tables' addresses (0x56, 0x57), which game code asks for.
        kernel_data b0_table, 0x000049CC, 0x00004B4C
        .word   HEAP0_ALLOCATE                  # 0x00: a0 = size
        .word   HEAP0_FREE                      # 0x01: a0 = pointer
        .word   COUNTER_PROGRAM                 # 0x02: a0 = counter, a1 = target, a2 = flags
        .word   COUNTER_READ                    # 0x03: a0 = counter
        .word   COUNTER_ENABLE                  # 0x04: a0 = counter
        .word   COUNTER_DISABLE                 # 0x05: a0 = counter
        .word   COUNTER_RESET                   # 0x06: a0 = counter
        .word   EVENT_DELIVER                   # 0x07: a0 = class, a1 = specifier
        .word   0xBFC05648                      # 0x08: open an event, a0-a3 = class, specifier, mode, handler
        .word   0xBFC05724                      # 0x09: close an event, a0 = handle
        .word   0xBFC0578C                      # 0x0A: wait for an event, a0 = handle
        .word   0xBFC0574C                      # 0x0B: test an event, a0 = handle
        .word   0xBFC056B4                      # 0x0C: enable an event, a0 = handle
        .word   0xBFC056EC                      # 0x0D: disable an event, a0 = handle
        .word   0xBFC0688C                      # 0x0E: open a thread, a0 = entry, a1 = sp, a2 = gp
        .word   0xBFC068F8                      # 0x0F: close a thread, a0 = handle
        .word   0xBFC06924                      # 0x10: change to a thread, a0 = handle
        .word   UNIMPLEMENTED_CALL              # 0x11
        .word   PAD_SETUP                       # 0x12: a0-a3 = the two receive buffers and their sizes
        .word   PAD_START                       # 0x13
        .word   PAD_STOP                        # 0x14
        .word   PAD_TYPED_SETUP                 # 0x15: a0 = the type, a1 = the caller's button word
        .word   0xBFC22D00                      # 0x16: v0 = the button word 0x15 was given
        .word   EXCEPTION_RETURN                # 0x17
        .word   0xBFC05B74                      # 0x18: leave exceptions through the default buffer
        .word   0xBFC05B88                      # 0x19: leave them through the buffer a0
        .fill   0x20 - 0x1A, 4, UNIMPLEMENTED_CALL # 0x1A-0x1F
        .word   EVENT_REARM                     # 0x20: a0 = class, a1 = specifier: delivered marks back to enabled
        .fill   0x32 - 0x21, 4, UNIMPLEMENTED_CALL # 0x21-0x31
        .word   0xBFC046C0                      # 0x32: open, a0 = path, a1 = mode
        .word   0xBFC04790                      # 0x33: seek, a0 = handle, a1 = offset, a2 = whence
        .word   0xBFC04840                      # 0x34: read, a0 = handle, a1 = buffer, a2 = length
        .word   0xBFC04974                      # 0x35: write, as read
        .word   0xBFC04AA8                      # 0x36: close, a0 = handle
        .fill   0x3D - 0x37, 4, UNIMPLEMENTED_CALL # 0x37-0x3C
        .word   PORT_WRITE_CHAR                 # 0x3D: a0 = the character, to the character port
        .fill   0x42 - 0x3E, 4, UNIMPLEMENTED_CALL # 0x3E-0x41
        .word   0xBFC03F00                      # 0x42: first directory entry, a0 = pattern, a1 = its record
        .word   0xBFC03FB0                      # 0x43: next directory entry, a0 = the record
        .fill   0x47 - 0x44, 4, UNIMPLEMENTED_CALL # 0x44-0x46
        .word   0xBFC045E0                      # 0x47: add a device, a0 = its descriptor
        .fill   0x4A - 0x48, 4, UNIMPLEMENTED_CALL # 0x48-0x49
        .word   CARD_SETUP                      # 0x4A: a0 = whether the pads are read as well
        .word   CARD_START                      # 0x4B
        .word   CARD_STOP                       # 0x4C
        .word   0xBFC078B0                      # 0x4D: a card's status request, a0 = channel
        .word   0xBFC07808                      # 0x4E: write a card frame, a0 = channel, a1 = frame, a2 = buffer
        .word   0xBFC07760                      # 0x4F: read a card frame, as the write
        .word   0xBFC07750                      # 0x50: the driver passes over the new-card flag from now on
        .fill   0x56 - 0x51, 4, UNIMPLEMENTED_CALL # 0x51-0x55
        .word   0xBFC05BD8                      # 0x56: the C0 table's address
        .word   0xBFC05BB0                      # 0x57: the B0 table's address
        .word   0xBFC07944                      # 0x58: the channel of the card request that ended last
        .fill   0x5B - 0x59, 4, UNIMPLEMENTED_CALL # 0x59-0x5A
        .word   PAD_VBLANK_ACK_SET              # 0x5B: a0 = whether the pad service acknowledges the vertical blank
        .fill   0x60 - 0x5C, 4, UNIMPLEMENTED_CALL # 0x5C-0x5F

# The default return buffer: when a walk of the handler chains runs through without a routine ending
# the exception, the kernel resumes here, and its ra returns from the exception into the current
# thread. The registers it loads are the exception stack's.
        kernel_data default_return_buffer, 0x00004B4C, 0x00004B7C
        .word   EXCEPTION_RETURN                # ra
        .word   EXCEPTION_STACK_TOP             # sp
        .word   EXCEPTION_STACK_TOP             # fp
        .fill   8, 4, 0                         # s0-s7
        .word   0                               # gp

# The fourth call table, which no code names by address, and the exception stack's top.
        kernel_data fourth_table, 0x00004B7C, 0x00004B84
        .word   UNIMPLEMENTED_CALL, UNIMPLEMENTED_CALL
        kernel_data exception_stack, 0x00004B84, 0x00004B88
        .word   EXCEPTION_STACK_TOP

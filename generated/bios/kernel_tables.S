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

# The A0 table's template, copied to RAM 0x200 at boot: the fill, and the second heap's entries.
        kernel_data a0_template, 0x0000464C, 0x0000494C
        .fill   0x2B, 4, UNIMPLEMENTED_CALL # 0x00-0x2A
        .word   MEMORY_FILL                     # 0x2B: a0 = destination, a1 = byte, a2 = count
        .fill   0x33 - 0x2C, 4, UNIMPLEMENTED_CALL # 0x2C-0x32
        .word   HEAP1_ALLOCATE                  # 0x33: a0 = size
        .word   HEAP1_FREE                      # 0x34: a0 = pointer
        .fill   0x37 - 0x35, 4, UNIMPLEMENTED_CALL # 0x35-0x36
        .word   HEAP0_ALLOCATE_CLEAR            # 0x37: a0 = elements, a1 = element size
        .word   HEAP1_RESIZE                    # 0x38: a0 = pointer, a1 = size
        .word   HEAP1_SET_UP                    # 0x39: a0 = region, a1 = its size
        .fill   0x3F - 0x3A, 4, UNIMPLEMENTED_CALL # 0x3A-0x3E
        .word   FORMAT_PRINT                    # 0x3F: a0 = format, the arguments after it
        .fill   0x78 - 0x40, 4, UNIMPLEMENTED_CALL # 0x40-0x77
        .word   CD_SEEK_START                   # 0x78: a0 = minute, second, sector
        .fill   0x7C - 0x79, 4, UNIMPLEMENTED_CALL # 0x79-0x7B
        .word   CD_STATUS_START                 # 0x7C: a0 = the status byte's address
        .word   UNIMPLEMENTED_CALL              # 0x7D
        .word   CD_READ_START                   # 0x7E: a0 = sectors, a1 = buffer, a2 = mode
        .fill   0x95 - 0x7F, 4, UNIMPLEMENTED_CALL # 0x7F-0x94
        .word   CD_STARTUP                      # 0x95: the driver's and the controller's start-up
        .fill   0xB2 - 0x96, 4, UNIMPLEMENTED_CALL # 0x96-0xB1
        .word   0xBFC04330                      # 0xB2: the file layer's abort with a value
        .fill   A0_TEMPLATE_SIZE / 4 - 0xB3, 4, UNIMPLEMENTED_CALL

# The C0 table: the chain services, and the set-ups where the boot calls them (0x00 with the slot for
# the root counters, 0x01 with the slot for system calls, 0x08 with the kernel heap's region, 0x0C with
# the slot for the interrupt dispatcher), the auto-acknowledge setter beside the dispatcher's installer,
# the root counters' fast-acknowledge setter, and the console input buffer's append and take.
        kernel_data c0_table, 0x0000494C, 0x000049CC
        .word   COUNTER_INSTALL                 # 0x00: a0 = slot
        .word   SYSCALL_INSTALL                 # 0x01: a0 = slot
        .word   CHAIN_PUSH                      # 0x02: a0 = slot, a1 = record
        .word   CHAIN_UNLINK                    # 0x03: a0 = slot, a1 = record
        .fill   0x08 - 0x04, 4, UNIMPLEMENTED_CALL # 0x04-0x07
        .word   HEAP0_SET_UP                    # 0x08: a0 = region, a1 = its size
        .word   UNIMPLEMENTED_CALL              # 0x09
        .word   COUNTER_FAST_ACK_SET            # 0x0A: a0 = counter, a1 = word
        .word   UNIMPLEMENTED_CALL              # 0x0B
        .word   DISPATCHER_INSTALL              # 0x0C: a0 = slot
        .word   AUTO_ACK_SET                    # 0x0D: a0 = source, a1 = value
        .fill   0x12 - 0x0E, 4, UNIMPLEMENTED_CALL # 0x0E-0x11
        .word   0xBFC04080                      # 0x12: the file layer's start-up, a0 = mode
        .fill   0x15 - 0x13, 4, UNIMPLEMENTED_CALL # 0x13-0x14
        .word   CONSOLE_INPUT_PUT               # 0x15: a0 = the console input buffer, a1 = a value
        .word   UNIMPLEMENTED_CALL              # 0x16
        .word   CONSOLE_INPUT_TAKE              # 0x17: a0 = the console input buffer
        .fill   0x20 - 0x18, 4, UNIMPLEMENTED_CALL # 0x18-0x1F

# The B0 table: the kernel heap's allocate and free, the root counters' register calls, event delivery,
# the return from an exception, the file calls, the console character and the card requests.
        kernel_data b0_table, 0x000049CC, 0x00004B4C
        .word   HEAP0_ALLOCATE                  # 0x00: a0 = size
        .word   HEAP0_FREE                      # 0x01: a0 = pointer
        .word   COUNTER_PROGRAM                 # 0x02: a0 = counter, a1 = target, a2 = flags
        .word   COUNTER_READ                    # 0x03: a0 = counter
        .word   COUNTER_ENABLE                  # 0x04: a0 = counter
        .word   COUNTER_DISABLE                 # 0x05: a0 = counter
        .word   COUNTER_RESET                   # 0x06: a0 = counter
        .word   EVENT_DELIVER                   # 0x07: a0 = class, a1 = specifier
        .fill   0x17 - 0x08, 4, UNIMPLEMENTED_CALL # 0x08-0x16
        .word   EXCEPTION_RETURN                # 0x17
        .fill   0x32 - 0x18, 4, UNIMPLEMENTED_CALL # 0x18-0x31
        .word   0xBFC046C0                      # 0x32: open, a0 = path, a1 = mode
        .word   0xBFC04790                      # 0x33: seek, a0 = handle, a1 = offset, a2 = whence
        .word   0xBFC04840                      # 0x34: read, a0 = handle, a1 = buffer, a2 = length
        .word   0xBFC04974                      # 0x35: write, as read
        .word   0xBFC04AA8                      # 0x36: close, a0 = handle
        .fill   0x3D - 0x37, 4, UNIMPLEMENTED_CALL # 0x37-0x3C
        .word   PORT_WRITE_CHAR                 # 0x3D: a0 = the character, to the character port
        .fill   0x47 - 0x3E, 4, UNIMPLEMENTED_CALL # 0x3E-0x46
        .word   0xBFC045E0                      # 0x47: add a device, a0 = its descriptor
        .fill   0x4D - 0x48, 4, UNIMPLEMENTED_CALL # 0x48-0x4C
        .word   0xBFC078B0                      # 0x4D: a card's status request, a0 = channel
        .word   0xBFC07808                      # 0x4E: write a card frame, a0 = channel, a1 = frame, a2 = buffer
        .word   0xBFC07760                      # 0x4F: read a card frame, as the write
        .word   0xBFC07750                      # 0x50: the driver passes over the new-card flag from now on
        .fill   0x58 - 0x51, 4, UNIMPLEMENTED_CALL # 0x51-0x57
        .word   0xBFC07944                      # 0x58: the channel of the card request that ended last
        .fill   0x60 - 0x59, 4, UNIMPLEMENTED_CALL # 0x59-0x5F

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

# The frame of the image: the two blocks the boot copies out of the ROM and runs from RAM, the kernel
# words that may be overwritten after boot, and the entries that have a dispatch row but no code.
        .include "bios.inc"

# The RAM kernel runs at RAM 0x500-0x4B9F from its image at 0xBFC1E4D4; its rows are found by their RAM
# address. The boot shell runs at 0x80030000 from its image at 0xBFC0A500; its rows by the image address.
        kivrel  copy 0x00000500 0xBFC1E4D4 0x46A0 key run
        kivrel  copy 0x80030000 0xBFC0A500 0x13D44 key rom

# Kernel words that games, or the kernel's own card set-up, may overwrite after boot: the body that holds
# a range re-reads it before each of its words runs and leaves for the interpreter when it changed.
        kivrel  patch 0x000027B4 0x000027E4
        kivrel  patch 0x0000281C 0x0000282C
        kivrel  patch 0x0000357C 0x0000358C

# Entries that have a dispatch row but no compiled code: the unknown-dispatch path follows whatever
# trampoline lies at the address, or stops the run naming it.
        kivrel  stub 0xBFC095F8
        kivrel  stub 0x000046A0
        kivrel  stub 0x00004800
        kivrel  stub 0x00004810

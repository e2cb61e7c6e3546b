# The compiled text's window and the unknown-dispatch stubs of its head.
#
# The window is fixed whatever is written yet: its index numbers every word from its first row's address
# 0x801C83D8 to its last one's, 0x801E0668 (98,960 bytes; 24,744 entries, the last three spare).
#
# A stub is a complete function with no translated code: called, it hands its own address to the
# unknown-dispatch path. None has a dispatch row, so guest control that reaches one of these addresses
# goes to the interpreter like any other word of the window without a row. 0x801C8BB0 is where five of
# the head's functions fall through to, the branch targets below are those of the head's functions
# beyond it, and the rest are named by nothing.
        .include "game_text.inc"

        kivrel window 0x801C83D8 98960 24744

        kivrel stub 0x801C83CC        # 12 bytes before the first head entry
        kivrel stub 0x801C8BB0        # the head's fall-through
        kivrel stub 0x801C8BFC
        kivrel stub 0x801C8C00
        kivrel stub 0x801C8C5C
        kivrel stub 0x801C8C98        # a branch target of the head
        kivrel stub 0x801C8F48
        kivrel stub 0x801C8F78
        kivrel stub 0x801C8F7C
        kivrel stub 0x801C8F90
        kivrel stub 0x801C928C
        kivrel stub 0x801C92BC
        kivrel stub 0x801C92C0
        kivrel stub 0x801C9340
        kivrel stub 0x801C9344
        kivrel stub 0x801C93EC
        kivrel stub 0x801C93F0
        kivrel stub 0x801C93F4
        kivrel stub 0x801C94C4
        kivrel stub 0x801C94FC
        kivrel stub 0x801C964C
        kivrel stub 0x801C966C
        kivrel stub 0x801C9674
        kivrel stub 0x801C96D0
        kivrel stub 0x801C96E8
        kivrel stub 0x801C9758
        kivrel stub 0x801C9798
        kivrel stub 0x801C9E90
        kivrel stub 0x801C9ED4
        kivrel stub 0x801C9F1C
        kivrel stub 0x801C9FD0        # a branch target of the head
        kivrel stub 0x801C9FD4
        kivrel stub 0x801CA0A4
        kivrel stub 0x801CA1C8
        kivrel stub 0x801CA25C
        kivrel stub 0x801CA360
        kivrel stub 0x801CA364
        kivrel stub 0x801CA438
        kivrel stub 0x801CA43C
        kivrel stub 0x801CA4CC
        kivrel stub 0x801CA6B8        # a branch target of the head
        kivrel stub 0x801CA72C        # a branch target of the head
        kivrel stub 0x801CA730
        kivrel stub 0x801CA770
        kivrel stub 0x801CA790        # a branch target of the head
        kivrel stub 0x801CA7A4
        kivrel stub 0x801CA7A8
        kivrel stub 0x801CA7EC
        kivrel stub 0x801CA804
        kivrel stub 0x801CAA04        # a branch target of the head
        kivrel stub 0x801CAA84
        kivrel stub 0x801CAB50
        kivrel stub 0x801CABB4
        kivrel stub 0x801CABD4
        kivrel stub 0x801CACD4
        kivrel stub 0x801CACD8
        kivrel stub 0x801CACE8        # a branch target of the head
        kivrel stub 0x801CAF00
        kivrel stub 0x801CAF04
        kivrel stub 0x801CAF08
        kivrel stub 0x801CAF7C
        kivrel stub 0x801CAFD8
        kivrel stub 0x801CB034
        kivrel stub 0x801CB074
        kivrel stub 0x801CB098
        kivrel stub 0x801CB1D0
        kivrel stub 0x801CB2AC
        kivrel stub 0x801CB2B0
        kivrel stub 0x801CB2B4
        kivrel stub 0x801CB2B8
        kivrel stub 0x801CB2D8        # a branch target of the head
        kivrel stub 0x801CB35C
        kivrel stub 0x801CB3F4        # a branch target of the head
        kivrel stub 0x801CB420
        kivrel stub 0x801CB4B8
        kivrel stub 0x801CB51C
        kivrel stub 0x801CB580
        kivrel stub 0x801CB584
        kivrel stub 0x801CB604
        kivrel stub 0x801CB61C        # a branch target of the head
        kivrel stub 0x801CB6DC        # a branch target of the head
        kivrel stub 0x801CB6EC
        kivrel stub 0x801CB7C4
        kivrel stub 0x801CB8A8
        kivrel stub 0x801CB8FC
        kivrel stub 0x801CB998
        kivrel stub 0x801CB9FC
        kivrel stub 0x801CBA50        # a branch target of the head
        kivrel stub 0x801CBA54
        kivrel stub 0x801CBB00        # a branch target of the head
        kivrel stub 0x801CBC78
        kivrel stub 0x801CBC7C
        kivrel stub 0x801CBCEC
        kivrel stub 0x801CBD40
        kivrel stub 0x801CBDA8
        kivrel stub 0x801CBDAC
        kivrel stub 0x801CBDE4
        kivrel stub 0x801CBE54
        kivrel stub 0x801CBFA8
        kivrel stub 0x801CC0D0
        kivrel stub 0x801CC0D4
        kivrel stub 0x801CC178
        kivrel stub 0x801CC198
        kivrel stub 0x801CC310
        kivrel stub 0x801CC380
        kivrel stub 0x801CC568
        kivrel stub 0x801CC578
        kivrel stub 0x801CC5C8
        kivrel stub 0x801CC6DC
        kivrel stub 0x801CC710
        kivrel stub 0x801CC7D8
        kivrel stub 0x801CC840
        kivrel stub 0x801CC860
        kivrel stub 0x801CC8C0
        kivrel stub 0x801CC918
        kivrel stub 0x801CC91C        # a branch target of the head
        kivrel stub 0x801CC968
        kivrel stub 0x801CC9D4
        kivrel stub 0x801CCAD8

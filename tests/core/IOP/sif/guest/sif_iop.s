# The IOP half of a SIF exchange, as an IOP program drives its DMA channels: it sends one block to
# the EE on SIF0 (channel 9, one tag in IOP RAM carrying the EE's tag) and receives one on SIF1
# (channel 10, tags from the FIFO), then waits until both channels are no longer busy.
        .set noreorder
        .set noat
        .text
        .globl start
start:
        # Channels 9 and 10 on in DPCR2.
        li      $t0, 0x1F801570
        lw      $t1, 0($t0)
        li      $t2, 0x8800
        or      $t1, $t1, $t2
        sw      $t1, 0($t0)

        # Completion flags of channels 9 and 10 on in DICR2.
        li      $t0, 0x1F801574
        lui     $t1, 0x000C
        sw      $t1, 0($t0)

        # SIF1 receive.
        li      $t0, 0x1F801530         # channel 10 MADR
        li      $t1, 0x01000200         # busy, to memory
        sw      $t1, 8($t0)

        # SIF0 send from sif0_tag.
        li      $t0, 0x1F801520         # channel 9 MADR
        la      $t1, sif0_tag
        sw      $t1, 0xC($t0)           # TADR
        li      $t1, 0x01000201         # busy, from memory
        sw      $t1, 8($t0)

        li      $t0, 0x1F801528
        li      $t2, 0x01000000
        .globl wait
wait:   lw      $t1, 0($t0)             # channel 9 CHCR
        lw      $t3, 0x10($t0)          # channel 10 CHCR
        or      $t1, $t1, $t3
        and     $t1, $t1, $t2
        bne     $t1, $zero, wait
        nop
        .globl done
done:   b       done
        nop

        .align  4
        .globl sif0_tag
sif0_tag:
        # Source and word count (bit 31: the last block), then the EE's end tag: two quadwords to
        # EE 0x00180000.
        .word   0x80000000 + sif0_data, 8, 0x70000002, 0x00180000
        .globl sif0_data
sif0_data:
        .word   0xA0A0A0A0, 0xA1A1A1A1, 0xA2A2A2A2, 0xA3A3A3A3
        .word   0xA4A4A4A4, 0xA5A5A5A5, 0xA6A6A6A6, 0xA7A7A7A7

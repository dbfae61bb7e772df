# A small ROM for the whole machine: both processors start here at the reset vector and tell
# themselves apart by their processor id, as a console's ROM does. The EE sends the IOP a message
# through SIF1 and takes its answer through SIF0, sends a GIF packet through PATH3 and counts vsync
# interrupts; both write what they do to their character output ports.
        .set noreorder
        .set noat
        .text
        .globl start
start:
        mfc0    $8, $15                 # PRId: implementation 0x2E on the EE, 0x00 on the IOP
        nop
        srl     $8, $8, 8
        bne     $8, $zero, ee_main
        nop
        j       iop_main
        nop

# Vsync-start interrupts (BEV set: the interrupt vector is 0xBFC00400): count, acknowledge, return.
        .org    0x400
        .globl  vsync_handler
vsync_handler:
        lui     $k0, %hi(EE_VSYNCS)
        lw      $k1, %lo(EE_VSYNCS)($k0)
        addiu   $k1, $k1, 1
        sw      $k1, %lo(EE_VSYNCS)($k0)
        lui     $k0, 0xB000
        ori     $k0, $k0, 0xF000
        addiu   $k1, $zero, 4
        sw      $k1, 0($k0)             # INTC_STAT
        sync.l
        eret
        nop

# Writes the string at $a0 to the port at $a1, byte by byte.
puts:   lbu     $t0, 0($a0)
        nop
        beq     $t0, $zero, 1f
        addiu   $a0, $a0, 1
        sb      $t0, 0($a1)
        b       puts
        nop
1:      jr      $ra
        nop

# Copies $a2 bytes (a multiple of four) from $a0 to $a1.
copy:   lw      $t0, 0($a0)
        addiu   $a0, $a0, 4
        sw      $t0, 0($a1)
        addiu   $a2, $a2, -4
        bne     $a2, $zero, copy
        addiu   $a1, $a1, 4
        jr      $ra
        nop

# ---- EE -----------------------------------------------------------------------------------------
        .equ    EE_OUT, 0xB000F180
        .equ    EE_SIF1_CHAIN, 0x00020000       # the message and its tags, for SIF1
        .equ    EE_REPLY, 0x00030000            # where the IOP's answer lands
        .equ    EE_GIF_PACKET, 0x00040000
        .equ    EE_VSYNCS, 0x00050000           # vsync interrupts taken
        .equ    VSYNCS_WANTED, 5

ee_main:
        la      $a0, ee_hello
        li      $a1, EE_OUT
        jal     puts
        nop

        la      $a0, sif1_chain
        li      $a1, EE_SIF1_CHAIN
        li      $a2, sif1_chain_end - sif1_chain
        jal     copy
        nop
        la      $a0, gif_packet
        li      $a1, EE_GIF_PACKET
        li      $a2, gif_packet_end - gif_packet
        jal     copy
        nop
        li      $t0, EE_VSYNCS
        sw      $zero, 0($t0)

        li      $t0, 0xB000E000         # D_CTRL: the DMA controller on
        li      $t1, 1
        sw      $t1, 0($t0)

        li      $t0, 0xB000C000         # SIF0 CHCR: destination chain, tags from the FIFO
        sw      $zero, 0x20($t0)
        li      $t1, 0x104
        sw      $t1, 0($t0)
        li      $t0, 0xB000C400         # SIF1 CHCR: source chain from EE_SIF1_CHAIN
        sw      $zero, 0x20($t0)
        li      $t1, EE_SIF1_CHAIN
        sw      $t1, 0x30($t0)
        li      $t1, 0x105
        sw      $t1, 0($t0)

        li      $t0, 0xB000C000
        .globl  ee_wait_sif
ee_wait_sif:
        lw      $t1, 0x400($t0)
        andi    $t1, $t1, 0x100
        bne     $t1, $zero, ee_wait_sif
        nop
1:      lw      $t1, 0($t0)
        andi    $t1, $t1, 0x100
        bne     $t1, $zero, 1b
        nop

        # The answer is the message with every bit inverted.
        li      $t0, EE_SIF1_CHAIN + 0x20
        li      $t1, EE_REPLY
        li      $t2, 8
2:      lw      $t3, 0($t0)
        lw      $t4, 0($t1)
        nor     $t3, $t3, $zero
        bne     $t3, $t4, ee_bad_reply
        addiu   $t2, $t2, -1
        addiu   $t0, $t0, 4
        bne     $t2, $zero, 2b
        addiu   $t1, $t1, 4
        la      $a0, ee_reply_ok
        li      $a1, EE_OUT
        jal     puts
        nop
        b       ee_gif
        nop
ee_bad_reply:
        la      $a0, ee_reply_bad
        li      $a1, EE_OUT
        jal     puts
        nop

ee_gif:
        li      $t0, 0xB000A000         # GIF channel: normal mode from memory
        li      $t1, EE_GIF_PACKET
        sw      $t1, 0x10($t0)          # MADR
        li      $t1, (gif_packet_end - gif_packet) / 16
        sw      $t1, 0x20($t0)          # QWC
        li      $t1, 0x101
        sw      $t1, 0($t0)
1:      lw      $t1, 0($t0)
        andi    $t1, $t1, 0x100
        bne     $t1, $zero, 1b
        nop
        la      $a0, ee_sent
        li      $a1, EE_OUT
        jal     puts
        nop

        # Vsync-start interrupts on: INTC line 2 (a write toggles the mask), then INT0 with IE and
        # EIE in Status, ERL off, BEV kept (the handler sits in this ROM).
        li      $t0, 0xB000F000
        li      $t1, 4
        sw      $t1, 0($t0)             # INTC_STAT: drop one already pending
        sw      $t1, 0x10($t0)          # INTC_MASK
        li      $t0, 0x70410401
        mtc0    $t0, $12
        sync.p

        li      $t0, EE_VSYNCS
1:      lw      $t1, 0($t0)
        sltiu   $t1, $t1, VSYNCS_WANTED
        bne     $t1, $zero, 1b
        nop
        la      $a0, ee_vsyncs
        li      $a1, EE_OUT
        jal     puts
        nop
        .globl  ee_done
ee_done:
        b       ee_done
        nop

# ---- IOP ----------------------------------------------------------------------------------------
        .equ    IOP_OUT, 0x1F80380C
        .equ    IOP_MESSAGE, 0x00030000         # named by the IOP tag in the EE's message
        .equ    IOP_SIF0_TAG, 0x00031000
        .equ    IOP_REPLY, 0x00031010

iop_main:
        la      $a0, iop_hello
        li      $a1, IOP_OUT
        jal     puts
        nop

        li      $t0, 0x1F801570         # DPCR2: channels 9 and 10 on
        lw      $t1, 0($t0)
        li      $t2, 0x8800
        or      $t1, $t1, $t2
        sw      $t1, 0($t0)
        li      $t0, 0x1F801574         # DICR2: their completion flags on
        lui     $t1, 0x000C
        sw      $t1, 0($t0)

        li      $t0, 0x1F801530         # channel 10 (SIF1): receive, tags from the FIFO
        li      $t1, 0x01000200
        sw      $t1, 8($t0)
        li      $t2, 0x01000000
        .globl  iop_wait_sif1
iop_wait_sif1:
        lw      $t1, 8($t0)
        nop
        and     $t1, $t1, $t2
        bne     $t1, $zero, iop_wait_sif1
        nop

        # The answer: the message inverted, behind a tag for SIF0 that carries the EE's end tag.
        li      $t0, IOP_MESSAGE
        li      $t1, IOP_REPLY
        li      $t2, 8
1:      lw      $t3, 0($t0)
        addiu   $t2, $t2, -1
        nor     $t3, $t3, $zero
        sw      $t3, 0($t1)
        addiu   $t0, $t0, 4
        bne     $t2, $zero, 1b
        addiu   $t1, $t1, 4
        li      $t0, IOP_SIF0_TAG
        li      $t1, 0x80000000 + IOP_REPLY     # the last block: source and word count
        sw      $t1, 0($t0)
        li      $t1, 8
        sw      $t1, 4($t0)
        li      $t1, 0x70000002                 # the EE's end tag: two quadwords to EE_REPLY
        sw      $t1, 8($t0)
        li      $t1, EE_REPLY
        sw      $t1, 12($t0)

        li      $t0, 0x1F801520         # channel 9 (SIF0): send from IOP_SIF0_TAG
        li      $t1, IOP_SIF0_TAG
        sw      $t1, 0xC($t0)
        li      $t1, 0x01000201
        sw      $t1, 8($t0)
        li      $t2, 0x01000000
1:      lw      $t1, 8($t0)
        nop
        and     $t1, $t1, $t2
        bne     $t1, $zero, 1b
        nop
        la      $a0, iop_sent
        li      $a1, IOP_OUT
        jal     puts
        nop
        .globl  iop_done
iop_done:
        b       iop_done
        nop

# ---- data ---------------------------------------------------------------------------------------
        .align  4
        .globl  sif1_chain
sif1_chain:
        .word   0x70000003, 0, 0, 0     # EE end tag: three quadwords follow
        .word   0x80000000 + IOP_MESSAGE, 8, 0, 0       # the IOP's tag: the last block
        .globl  message
message:
        .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
        .word   0x55555555, 0x66666666, 0x77777777, 0x88888888
sif1_chain_end:

        .globl  gif_packet
gif_packet:
        .word   0x00008001, 0x10000000, 0x0000000E, 0   # GIFtag: one loop, EOP, packed, A+D
        .word   0x00000006, 0, 0x00000000, 0            # PRIM = 6
gif_packet_end:

ee_hello:       .asciz  "EE: reset\n"
ee_reply_ok:    .asciz  "EE: the IOP answered\n"
ee_reply_bad:   .asciz  "EE: a wrong answer from the IOP\n"
ee_sent:        .asciz  "EE: packet sent\n"
ee_vsyncs:      .asciz  "EE: 5 vsyncs\n"
iop_hello:      .asciz  "IOP: reset\n"
iop_sent:       .asciz  "IOP: answer sent\n"
        .align  2

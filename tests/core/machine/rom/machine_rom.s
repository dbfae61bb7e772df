# A small ROM for the whole machine: both processors start here at the reset vector and tell
# themselves apart by their processor id, as a console's ROM does. The EE sends the IOP a message
# through SIF1 and takes its answer through SIF0, sends a GIF packet through PATH3, has VU1 build a
# GS packet and kick it through PATH1, and counts vsync interrupts; both write what they do to their
# character output ports. With a boot file named in
# boot_lsn and boot_sectors (the test fills them in), the ROM is a small loader instead: the IOP
# reads the file's sectors through the CDVD drive and sends them to the EE over SIF0; the EE copies
# the ELF's segments, passes the OSDSYS entry at 0x00082000 and jumps to the program's entry point.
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
        .equ    EE_VIF1_PACKET, 0x00060000
        .equ    VSYNCS_WANTED, 5

ee_main:
        la      $a0, ee_hello
        li      $a1, EE_OUT
        jal     puts
        nop
        la      $t0, boot_sectors
        lw      $t0, 0($t0)
        bne     $t0, $zero, ee_loader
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

        # VIF1 uploads VU1's program and its input and starts it; the program kicks its packet.
        la      $a0, vif1_packet
        li      $a1, EE_VIF1_PACKET
        li      $a2, vif1_packet_end - vif1_packet
        jal     copy
        nop
        li      $t0, 0xB0009000         # VIF1 channel: normal mode from memory
        li      $t1, EE_VIF1_PACKET
        sw      $t1, 0x10($t0)
        li      $t1, (vif1_packet_end - vif1_packet) / 16
        sw      $t1, 0x20($t0)
        li      $t1, 0x101
        sw      $t1, 0($t0)
1:      lw      $t1, 0($t0)
        andi    $t1, $t1, 0x100
        bne     $t1, $zero, 1b
        nop
        li      $t0, 0xB0003C00         # VIF1_STAT: VEW while VU1 runs
2:      lw      $t1, 0($t0)
        andi    $t1, $t1, 4
        bne     $t1, $zero, 2b
        nop
        la      $a0, ee_vu1_done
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

# Never reached by the ROM itself: a test sets the EE here to wait, with the interlock, on a VU0
# program that never ends.
        .globl  ee_vu0_wait
ee_vu0_wait:
        vcallms 0
        qmfc2.i $2, $vf1
        b       ee_vu0_wait
        nop

# Never reached by the ROM itself: a test sets the EE at ee_vu1_wait to send VIF1 an MSCAL and a
# FLUSH, or at ee_vif0_wait to send VIF0 an MSCAL and a FLUSHE, with the VU's program the test's,
# and to wait for the transfer's end at ee_vif_waited.
        .equ    EE_VIF_WAIT_PACKET, 0x00060000
        .globl  ee_vu1_wait
ee_vu1_wait:
        li      $t2, 0xB0009000         # VIF1 channel
        li      $t1, 0x11000000         # FLUSH
        b       vif_wait
        nop
        .globl  ee_vif0_wait
ee_vif0_wait:
        li      $t2, 0xB0008000         # VIF0 channel
        li      $t1, 0x10000000         # FLUSHE
vif_wait:
        li      $t0, EE_VIF_WAIT_PACKET
        sw      $t1, 4($t0)
        li      $t1, 0x14000000         # MSCAL 0
        sw      $t1, 0($t0)
        sw      $zero, 8($t0)
        sw      $zero, 12($t0)
        sw      $t0, 0x10($t2)          # MADR
        li      $t1, 1
        sw      $t1, 0x20($t2)          # QWC
        li      $t1, 0x101              # CHCR: STR, from memory
        sw      $t1, 0($t2)
1:      lw      $t1, 0($t2)
        andi    $t1, $t1, 0x100
        bne     $t1, $zero, 1b
        nop
        .globl  ee_vif_waited
ee_vif_waited:
        b       ee_vif_waited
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
        jal     iop_sif_on
        nop
        la      $t0, boot_sectors
        lw      $t0, 0($t0)
        nop
        bne     $t0, $zero, iop_loader
        nop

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

        jal     iop_sif0_send
        nop
        la      $a0, iop_sent
        li      $a1, IOP_OUT
        jal     puts
        nop
        .globl  iop_done
iop_done:
        b       iop_done
        nop

# Channels 9 and 10 on in DPCR2, their completion flags on in DICR2.
iop_sif_on:
        li      $t0, 0x1F801570
        lw      $t1, 0($t0)
        li      $t2, 0x8800
        or      $t1, $t1, $t2
        sw      $t1, 0($t0)
        li      $t0, 0x1F801574
        lui     $t1, 0x000C
        jr      $ra
        sw      $t1, 0($t0)

# Channel 9 (SIF0) sends from the tag at IOP_SIF0_TAG; returns when it is no longer busy.
iop_sif0_send:
        li      $t0, 0x1F801520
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
        jr      $ra
        nop

# ---- the loader ---------------------------------------------------------------------------------
        .equ    IOP_BOOT_FILE, 0x00040000
        .equ    EE_BOOT_FILE, 0x00200000
        .equ    OSDSYS_ENTRY, 0x00082000

iop_loader:
        la      $t0, boot_sectors
        lw      $s1, 0($t0)
        la      $t0, boot_lsn
        lw      $s0, 0($t0)

        # Channel 3: the sectors into IOP_BOOT_FILE, a block of 512 words each, its completion on.
        li      $t0, 0x1F8010F0
        lw      $t1, 0($t0)
        ori     $t1, $t1, 0x8000
        sw      $t1, 0($t0)
        lui     $t1, 0x0008
        sw      $t1, 4($t0)
        li      $t0, 0x1F8010B0
        li      $t1, IOP_BOOT_FILE
        sw      $t1, 0($t0)
        sll     $t1, $s1, 16
        ori     $t1, $t1, 0x200
        sw      $t1, 4($t0)
        li      $t1, 0x41000200
        sw      $t1, 8($t0)

        # CD read (0x06): the sector and the count, little-endian, then default retries, spindle
        # and the 2048-byte format.
        li      $t0, 0x1F402000
        move    $t1, $s0
        li      $t2, 4
1:      sb      $t1, 5($t0)
        addiu   $t2, $t2, -1
        bne     $t2, $zero, 1b
        srl     $t1, $t1, 8
        move    $t1, $s1
        li      $t2, 4
1:      sb      $t1, 5($t0)
        addiu   $t2, $t2, -1
        bne     $t2, $zero, 1b
        srl     $t1, $t1, 8
        sb      $zero, 5($t0)
        sb      $zero, 5($t0)
        sb      $zero, 5($t0)
        li      $t1, 0x06
        sb      $t1, 4($t0)
        li      $t2, 0x4E
        .globl  iop_wait_read
iop_wait_read:
        lbu     $t1, 5($t0)             # N-command status: ready again
        nop
        bne     $t1, $t2, iop_wait_read
        nop
        li      $t1, 0x02
        sb      $t1, 8($t0)             # the interrupt acknowledged

        # SIF0: the whole file behind the EE's end tag for EE_BOOT_FILE.
        li      $t0, IOP_SIF0_TAG
        li      $t1, 0x80000000 + IOP_BOOT_FILE
        sw      $t1, 0($t0)
        sll     $t1, $s1, 9             # words
        sw      $t1, 4($t0)
        sll     $t1, $s1, 7             # quadwords
        lui     $t2, 0x7000
        or      $t1, $t1, $t2
        sw      $t1, 8($t0)
        li      $t1, EE_BOOT_FILE
        sw      $t1, 12($t0)
        jal     iop_sif0_send
        nop
        la      $a0, iop_boot_sent
        li      $a1, IOP_OUT
        jal     puts
        nop
        b       iop_done
        nop

ee_loader:
        li      $t0, 0xB000E000         # D_CTRL
        li      $t1, 1
        sw      $t1, 0($t0)
        li      $t0, 0xB000C000         # SIF0: destination chain
        sw      $zero, 0x20($t0)
        li      $t1, 0x104
        sw      $t1, 0($t0)
1:      lw      $t1, 0($t0)
        andi    $t1, $t1, 0x100
        bne     $t1, $zero, 1b
        nop

        # The ELF: every loadable segment to its address, the rest of its memory size cleared.
        li      $s1, EE_BOOT_FILE
        lw      $s0, 0x18($s1)          # e_entry
        lw      $t0, 0x1C($s1)          # e_phoff
        addu    $s2, $s1, $t0
        lhu     $s3, 0x2C($s1)          # e_phnum
        lhu     $s4, 0x2A($s1)          # e_phentsize
ee_segment:
        beq     $s3, $zero, ee_loaded
        nop
        lw      $t0, 0($s2)             # p_type
        li      $t1, 1                  # PT_LOAD
        bne     $t0, $t1, ee_next_segment
        nop
        lw      $a0, 4($s2)             # p_offset
        addu    $a0, $a0, $s1
        lw      $a1, 8($s2)             # p_vaddr
        lw      $a2, 16($s2)            # p_filesz
        lw      $t2, 20($s2)            # p_memsz
        subu    $t2, $t2, $a2
1:      beq     $a2, $zero, 2f
        nop
        lbu     $t0, 0($a0)
        addiu   $a0, $a0, 1
        sb      $t0, 0($a1)
        addiu   $a2, $a2, -1
        b       1b
        addiu   $a1, $a1, 1
2:      beq     $t2, $zero, ee_next_segment
        nop
        sb      $zero, 0($a1)
        addiu   $t2, $t2, -1
        b       2b
        addiu   $a1, $a1, 1
ee_next_segment:
        addiu   $s3, $s3, -1
        b       ee_segment
        addu    $s2, $s2, $s4

ee_loaded:
        # Where a console's ROM starts OSDSYS: a stub there goes on to the entry point in $s0.
        li      $t0, OSDSYS_ENTRY
        li      $t1, 0x02000008         # jr $s0
        sw      $t1, 0($t0)
        sw      $zero, 4($t0)
        la      $a0, ee_boot_loaded
        li      $a1, EE_OUT
        jal     puts
        nop
        li      $t0, OSDSYS_ENTRY
        jr      $t0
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

# VU1 micro code, one pair a line: the lower and upper macros set the halves, vu_pair stores them,
# lower word first as micro memory holds them. Fields: dest x = 8, y = 4, z = 2, w = 1.
        .macro  vu_pair
        .word   vu_lower, vu_upper
        .endm
        .macro  u_nop
        .set    vu_upper, 0x2FF
        .endm
        .macro  u_op op, dest, ft, fs, fd
        .set    vu_upper, ((\dest) << 21) | ((\ft) << 16) | ((\fs) << 11) | ((\fd) << 6) | (\op)
        .endm
        .macro  u_add dest, fd, fs, ft
        u_op    0x28, \dest, \ft, \fs, \fd
        .endm
        .macro  u_mulq dest, fd, fs
        u_op    0x1C, \dest, 0, \fs, \fd
        .endm
        .macro  u_ftoi0 dest, ft, fs
        u_op    0x3C, \dest, \ft, \fs, 5
        .endm
        .macro  u_ftoi4 dest, ft, fs
        u_op    0x3D, \dest, \ft, \fs, 5
        .endm
        .macro  u_end                   # the E bit on the upper half just set
        .set    vu_upper, vu_upper | (1 << 30)
        .endm
        .macro  l_op op, dest, ft, fs, low
        .set    vu_lower, ((\op) << 25) | ((\dest) << 21) | ((\ft) << 16) | ((\fs) << 11) | ((\low) & 0x7FF)
        .endm
        .macro  l_ext table, row, fields, ft, fs
        l_op    0x40, \fields, \ft, \fs, (\row << 6) | 0x3C | \table
        .endm
        .macro  l_nop                   # MOVE of no field
        l_ext   0, 0x0C, 0, 0, 0
        .endm
        .macro  l_iaddiu it, is, imm
        .set    vu_lower, (0x08 << 25) | (((\imm) & 0x7800) << 10) | ((\it) << 16) | ((\is) << 11) | ((\imm) & 0x7FF)
        .endm
        .macro  l_isubiu it, is, imm
        l_iaddiu \it, \is, \imm
        .set    vu_lower, vu_lower | (1 << 25)
        .endm
        .macro  l_lq dest, ft, imm, is
        l_op    0x00, \dest, \ft, \is, \imm
        .endm
        .macro  l_sqi dest, fs, it
        l_ext   1, 0x0D, \dest, \it, \fs
        .endm
        .macro  l_div fs, fsf, ft, ftf  # Q = fs.fsf / ft.ftf, fields 0-3 for x-w
        l_ext   0, 0x0E, (\ftf << 2) | \fsf, \ft, \fs
        .endm
        .macro  l_waitq
        l_ext   3, 0x0E, 0, 0, 0
        .endm
        .macro  l_ibne it, is, pairs    # to the pair after the delay slot's plus pairs
        l_op    0x29, 0, \it, \is, \pairs
        .endm
        .macro  l_xgkick is
        l_ext   0, 0x1B, 0, 0, \is
        .endm

# The VIF1 packet: the micro program by MPG at micro address 0, five quadwords of input by UNPACK
# V4-32 at data address 0, then MSCAL 0. The program builds a PACKED packet at quadword 0x10: the
# input's GIF tag, then RGBAQ and XYZ2 for each of three vertices, the position and colour stepping
# on from the first (the position's step halved through Q), and kicks it.
        .align  4
        .globl  vif1_packet
vif1_packet:
        .word   0x01000101              # STCYCL CL = WL = 1
        .word   0x4A000000 | (((vu1_code_end - vu1_code) / 8) << 16)  # MPG at 0
vu1_code:
        u_nop;                          l_iaddiu 1, 0, 0x10;    vu_pair # VI1: where the packet goes
        u_nop;                          l_lq 15, 1, 0, 0;       vu_pair # its GIF tag
        u_nop;                          l_lq 15, 2, 1, 0;       vu_pair # the first position
        u_nop;                          l_lq 15, 3, 2, 0;       vu_pair # the step, 2 in w
        u_nop;                          l_lq 15, 4, 3, 0;       vu_pair # the first colour
        u_nop;                          l_lq 15, 5, 4, 0;       vu_pair # the colour step
        u_nop;                          l_div 0, 3, 3, 3;       vu_pair # Q = 1 / 2
        u_nop;                          l_sqi 15, 1, 1;         vu_pair
        u_nop;                          l_iaddiu 2, 0, 3;       vu_pair # VI2: vertices left
        u_nop;                          l_waitq;                vu_pair
        u_mulq 14, 3, 3;                l_nop;                  vu_pair
vu1_vertex:
        u_ftoi0 15, 7, 4;               l_nop;                  vu_pair
        u_ftoi4 15, 6, 2;               l_isubiu 2, 2, 1;       vu_pair
        u_add 15, 4, 4, 5;              l_nop;                  vu_pair
        u_add 14, 2, 2, 3;              l_sqi 15, 7, 1;         vu_pair
        u_nop;                          l_sqi 15, 6, 1;         vu_pair
        u_nop;                          l_ibne 2, 0, -6;        vu_pair
        u_nop;                          l_nop;                  vu_pair
        u_nop;                          l_iaddiu 3, 0, 0x10;    vu_pair
        u_nop;                          l_xgkick 3;             vu_pair
        u_nop; u_end;                   l_nop;                  vu_pair
        u_nop;                          l_nop;                  vu_pair
vu1_code_end:
        .word   0x6C050000              # UNPACK V4-32, five quadwords at 0
        .word   0x00008003, 0x20000000, 0x00000051, 0   # GIF tag: three loops, EOP, PACKED, RGBAQ and XYZ2
        .float  1024.0, 512.0, 16.0, 0.0
        .float  64.0, 32.0, 0.0, 2.0
        .float  16.0, 32.0, 48.0, 128.0
        .float  8.0, 4.0, 2.0, 0.0
        .word   0x14000000              # MSCAL 0
        .balign 16, 0                   # NOPs to the end of the quadword
vif1_packet_end:

# What the program kicks.
        .globl  vu1_gs_packet
vu1_gs_packet:
        .word   0x00008003, 0x20000000, 0x00000051, 0
        .word   16, 32, 48, 128,        0x4000, 0x2000, 0x100, 0
        .word   24, 36, 50, 128,        0x4200, 0x2100, 0x100, 0
        .word   32, 40, 52, 128,        0x4400, 0x2200, 0x100, 0
vu1_gs_packet_end:

        .globl  boot_lsn, boot_sectors
boot_lsn:       .word   0
boot_sectors:   .word   0

ee_hello:       .asciz  "EE: reset\n"
ee_boot_loaded: .asciz  "EE: boot file loaded\n"
iop_boot_sent:  .asciz  "IOP: boot file sent\n"
ee_reply_ok:    .asciz  "EE: the IOP answered\n"
ee_reply_bad:   .asciz  "EE: a wrong answer from the IOP\n"
ee_sent:        .asciz  "EE: packet sent\n"
ee_vu1_done:    .asciz  "EE: VU1 kicked its packet\n"
ee_vsyncs:      .asciz  "EE: 5 vsyncs\n"
iop_hello:      .asciz  "IOP: reset\n"
iop_sent:       .asciz  "IOP: answer sent\n"
        .align  2

# SIF1 through the DMAC registers: the DMAC on with channel 6's interrupt unmasked, SIF1 started in
# normal mode from $4 for $5 quadwords, then interrupts on (Status $6) and a wait that counts in $3
# until the channel's interrupt comes.
    .set noreorder
    .set noat
    .text
    .globl start
start:
    li      $8, 0xB000E000
    addiu   $9, $0, 1
    sw      $9, 0x00($8)        # D_CTRL: DMAC on
    lui     $9, 0x0040
    sw      $9, 0x10($8)        # D_STAT: toggle channel 6's mask bit on
    li      $8, 0xB000C400
    sw      $4, 0x10($8)        # MADR
    sw      $5, 0x20($8)        # QWC
    addiu   $9, $0, 0x101
started:
    sw      $9, 0x00($8)        # CHCR: from memory, normal mode, STR
    mtc0    $6, $12
wait:
    beq     $0, $0, wait
    addiu   $3, $3, 1

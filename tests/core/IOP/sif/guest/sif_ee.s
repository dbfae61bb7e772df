# The EE half of a SIF exchange, as a program drives its DMA controller: it sends one block to the
# IOP on SIF1 (a source chain of one end tag whose data begin with the IOP's tag) and takes one
# block from the IOP on SIF0 (a destination chain), then waits until both channels have stopped.
        .set noreorder
        .set noat
        .text
        .globl start
start:
        # $a0: loops to wait first (the test sets it), so that the IOP may start its channels first.
delay:  beq     $a0, $zero, go
        nop
        b       delay
        addiu   $a0, $a0, -1
        .globl go
go:
        # The DMA controller on.
        li      $t0, 0xB000E000         # D_CTRL
        li      $t1, 1
        sw      $t1, 0($t0)

        # SIF0, IOP to EE: destination chain, tags from the FIFO.
        li      $t0, 0xB000C000         # SIF0 CHCR
        sw      $zero, 0x20($t0)        # QWC
        li      $t1, 0x104              # STR, chain mode, to memory
        sw      $t1, 0($t0)

        # SIF1, EE to IOP: source chain from sif1_tag.
        li      $t0, 0xB000C400         # SIF1 CHCR
        sw      $zero, 0x20($t0)        # QWC
        la      $t1, sif1_tag
        sw      $t1, 0x30($t0)          # TADR
        li      $t1, 0x105              # STR, chain mode, from memory
        sw      $t1, 0($t0)

        # Both channels clear STR when they finish.
        li      $t0, 0xB000C000
wait0:  lw      $t1, 0($t0)
        andi    $t1, $t1, 0x100
        bne     $t1, $zero, wait0
        nop
wait1:  lw      $t1, 0x400($t0)
        andi    $t1, $t1, 0x100
        bne     $t1, $zero, wait1
        nop
        .globl done
done:   b       done
        nop

        .align  4
        .globl sif1_tag
sif1_tag:
        .word   0x70000003, 0           # end tag: three quadwords follow
        .word   0, 0
        # The IOP's tag: its address (bit 31: the last block) and word count.
        .word   0x80030000, 8, 0, 0
        .globl sif1_data
sif1_data:
        .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
        .word   0x55555555, 0x66666666, 0x77777777, 0x88888888

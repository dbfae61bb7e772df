# Interrupt lines: enable the interrupts of Status $4, store $5 to the register at $6, then spin.
# $2 counts the instructions that ran after the store; the interrupt ends the spin.
    .set noreorder
    .set noat
    .text
    .globl start
start:
    mtc0    $4, $12
    sw      $5, 0($6)
after_store:
    addiu   $2, $2, 1
    addiu   $2, $2, 1
spin:
    beq     $0, $0, spin
    addiu   $3, $3, 1

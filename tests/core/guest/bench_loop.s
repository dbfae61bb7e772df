# The interpreter benchmark's loop: a xorshift step (shifts and xors), a store and a counted branch.
# $4 holds the iteration count; the run ends when pc reaches "done".
    .set noreorder
    .set noat
    .text
    .globl start
start:
    lui     $8, 0x0020
    ori     $10, $0, 1
loop:
    sll     $9, $10, 13
    xor     $10, $10, $9
    srl     $9, $10, 17
    xor     $10, $10, $9
    sll     $9, $10, 5
    xor     $10, $10, $9
    sw      $10, 0($8)
    addiu   $4, $4, -1
    bne     $4, $0, loop
    nop
done:
    break

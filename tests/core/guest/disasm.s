# A few instructions whose operands the value disassembler shows once the program has run.
    .set noreorder
    .set noat
    .text
    .globl start
start:
    lui     $4, 0x1234
    ori     $4, $4, 0x5678
    addiu   $5, $4, 16
    daddu   $6, $4, $5
    lui     $7, 0x4000
    mtc1    $7, $f2
    add.s   $f3, $f2, $f2
    bne     $4, $5, end
    nop
    nop
end:
    break

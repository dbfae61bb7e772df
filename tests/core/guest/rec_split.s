# Straight-line code across a 4 KiB page boundary (the program is linked 16 bytes before one).
    .set noreorder
    .set noat
    .text
    .globl start
start:
    addiu   $2, $0, 1
    addiu   $2, $2, 2
    addiu   $2, $2, 3
    addiu   $2, $2, 4
split_second:
    addiu   $2, $2, 5
    addiu   $2, $2, 6
    j       split_done
    nop
split_done:
    nop

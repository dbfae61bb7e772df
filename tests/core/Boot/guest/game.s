# A boot program for the identification tests: a little code before the entry point, data after it,
# and a section table that the linker writes.
    .set noreorder
    .text
    .globl start
helper:
    jr $ra
    addiu $v0, $a0, 1
start:
    lui $sp, 0x0020
    jal helper
    li $a0, 41
loop:
    b loop
    nop
    .data
message:
    .asciz "a boot program"
    .align 4
table:
    .word 0x12345678, 0x9ABCDEF0, 0x0F0F0F0F

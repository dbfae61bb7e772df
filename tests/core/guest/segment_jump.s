# A jump with index 0 from the segment whose top four address bits are 9.
    .set noreorder
    .text
    .globl start
start:
    j       0x90000000
    nop

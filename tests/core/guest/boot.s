# Fast boot: the BIOS part runs to the OSDSYS entry at 0x00082000, then on to the entry point.
    .set noreorder
    .text
    .globl start
start:
    j       osdsys
    nop

    .org    0x2000
osdsys:
    j       entry
    nop
    nop
    .globl entry
entry:
    nop

# A jump in the last word of the KSEG0 view of ROM: its delay slot is the first word of KSEG1
# (RAM at 0), whose segment gives the target its top four bits. Linked at 0x9FFFFFF0, the start
# of the last quadword.
    .set noreorder
    .set noat
    .text
    .globl start
start:
    nop
    nop
    nop
edge_jump:
    jal     0xA0100000
edge_slot:
    addiu   $2, $0, 7

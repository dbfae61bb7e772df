# The EE side of the disc read: it only keeps the EE running, whose event tests run the IOP.
        .set noreorder
        .text
        .globl start
start:  b       start
        nop

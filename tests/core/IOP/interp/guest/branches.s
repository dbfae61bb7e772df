# Every branch and jump, taken and not taken, with the delay slot and the links.
        .include "iop.inc"
        begin
        li $t0, -1
        li $t1, 0
        li $t2, 1
        li $t9, 0                   # one bit per path that ran
        beq $t0, $t1, bad           # not taken: the slot runs as the next instruction
        ori $t9, $t9, 0x1
        beq $t2, $t2, 1f
        ori $t9, $t9, 0x2           # taken: the slot runs too
        ori $t9, $t9, 0x8000        # skipped
1:      bne $t2, $t2, bad
        nop
        bne $t0, $t2, 1f
        ori $t9, $t9, 0x4
        ori $t9, $t9, 0x8000
1:      blez $t2, bad
        nop
        blez $t1, 1f
        ori $t9, $t9, 0x8
        ori $t9, $t9, 0x8000
1:      bgtz $t1, bad
        nop
        bgtz $t2, 1f
        ori $t9, $t9, 0x10
        ori $t9, $t9, 0x8000
1:      bltz $t1, bad
        nop
        bltz $t0, 1f
        ori $t9, $t9, 0x20
        ori $t9, $t9, 0x8000
1:      bgez $t0, bad
        nop
        bgez $t1, 1f
        ori $t9, $t9, 0x40
        ori $t9, $t9, 0x8000
1:      save $t9
        li $ra, 0x1234
        bgezal $t0, bad             # not taken: ra unchanged
        nop
        save $ra
linkGe: bgezal $t1, 1f              # taken: ra = its address + 8
        nop
1:      save $ra
        bltzal $t1, bad
        nop
linkLt: bltzal $t0, 1f
        nop
1:      save $ra
jalSite: jal 1f
        nop
1:      save $ra
        la $t5, 1f
        jr $t5
        li $t6, 77                  # the slot of JR
        li $t6, 0
1:      save $t6
        la $a1, 1f
jalrSite: .word 0x00A02809            # jalr $a1, $a1 (the assembler refuses it): link first
        nop
1:      save $a1
        la $t5, 1f
        jalr $t7, $t5
        nop
1:      save $t7
        j 1f
        li $t8, 5
        li $t8, 6
1:      save $t8
        # A load is seen by the very next instruction: no load delay slot is modelled.
        la $t5, word
        lw $t4, 0($t5)
        addu $t3, $t4, $zero
        save $t3
        b done
        nop
bad:    save $t0
        b done
        nop
word:   .word 0xCAFEF00D
        finish

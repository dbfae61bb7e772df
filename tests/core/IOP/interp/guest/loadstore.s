# Every load and store, with the unaligned pairs and the byte and halfword extensions.
        .include "iop.inc"
        begin
        la $t0, data
        lb $t1, 3($t0)
        save $t1
        lbu $t1, 3($t0)
        save $t1
        lh $t1, 2($t0)
        save $t1
        lhu $t1, 2($t0)
        save $t1
        lw $t1, 0($t0)
        save $t1
        li $t2, 0x11223344
        lwl $t2, 4($t0)             # an unaligned word from data+1, little-endian
        lwr $t2, 1($t0)
        save $t2
        li $t2, 0x11223344
        lwl $t2, 0($t0)
        save $t2
        li $t2, 0x11223344
        lwr $t2, 3($t0)
        save $t2
        la $t3, scratch
        li $t4, 0xA1B2C3D4
        sw $zero, 0($t3)
        sw $zero, 4($t3)
        sb $t4, 1($t3)
        sh $t4, 6($t3)
        lw $t1, 0($t3)
        save $t1
        lw $t1, 4($t3)
        save $t1
        li $t5, -1
        sw $t5, 8($t3)
        sw $t5, 12($t3)
        swl $t4, 9($t3)
        swr $t4, 14($t3)
        lw $t1, 8($t3)
        save $t1
        lw $t1, 12($t3)
        save $t1
        sw $zero, 16($t3)
        sw $zero, 20($t3)
        swl $t4, 20($t3)            # an unaligned word to scratch+17
        swr $t4, 17($t3)
        lw $t1, 16($t3)
        save $t1
        lw $t1, 20($t3)
        save $t1
        lw $zero, 0($t0)            # r0 stays 0
        save $zero
        b done
        nop
        .align 4
data:   .word 0x8281F0E0, 0x44434241
scratch: .space 32
        finish

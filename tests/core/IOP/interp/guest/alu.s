# Every ALU, shift, multiply and divide instruction, including the divisions the host would trap.
        .include "iop.inc"
        begin
        li $t0, 0x7FFFFFFF
        li $t1, 1
        li $t2, -7
        li $t3, 2
        addi $t4, $t0, 1            # no overflow exception: wraps
        save $t4
        addiu $t4, $t2, -1
        save $t4
        add $t4, $t0, $t1
        save $t4
        addu $t4, $t2, $t3
        save $t4
        sub $t4, $t2, $t3
        save $t4
        subu $t4, $t1, $t0
        save $t4
        slti $t4, $t2, -6
        save $t4
        slti $t4, $t1, -6
        save $t4
        li $t5, 0x10000
        sltiu $t4, $t5, -1          # the immediate is sign-extended, then compared unsigned
        save $t4
        sltiu $t4, $t2, 5
        save $t4
        slt $t4, $t2, $t1
        save $t4
        sltu $t4, $t2, $t1
        save $t4
        andi $t4, $t2, 0xFF0F
        save $t4
        ori $t4, $t3, 0x8000
        save $t4
        xori $t4, $t2, 0xFFFF
        save $t4
        lui $t4, 0x8765
        save $t4
        and $t4, $t2, $t0
        save $t4
        or $t4, $t2, $t3
        save $t4
        xor $t4, $t2, $t3
        save $t4
        nor $t4, $t2, $t3
        save $t4
        sll $t4, $t2, 4
        save $t4
        srl $t4, $t2, 4
        save $t4
        sra $t4, $t2, 1
        save $t4
        li $t5, 35                  # shift amounts use the low five bits
        sllv $t4, $t2, $t5
        save $t4
        srlv $t4, $t2, $t5
        save $t4
        srav $t4, $t2, $t5
        save $t4
        mult $t2, $t0
        mfhi $t4
        save $t4
        mflo $t4
        save $t4
        multu $t2, $t0
        mfhi $t4
        save $t4
        mflo $t4
        save $t4
        div $zero, $t2, $t3         # -7 / 2
        mfhi $t4
        save $t4
        mflo $t4
        save $t4
        divu $zero, $t2, $t3
        mfhi $t4
        save $t4
        mflo $t4
        save $t4
        div $zero, $t2, $zero       # by zero, negative dividend
        mfhi $t4
        save $t4
        mflo $t4
        save $t4
        div $zero, $t3, $zero       # by zero, positive dividend
        mflo $t4
        save $t4
        divu $zero, $t2, $zero
        mfhi $t4
        save $t4
        mflo $t4
        save $t4
        lui $t6, 0x8000
        li $t7, -1
        div $zero, $t6, $t7         # the quotient does not fit
        mfhi $t4
        save $t4
        mflo $t4
        save $t4
        mthi $t2
        mtlo $t3
        mfhi $t4
        save $t4
        mflo $t4
        save $t4
        addiu $zero, $t1, 5         # r0 stays 0
        save $zero
        finish

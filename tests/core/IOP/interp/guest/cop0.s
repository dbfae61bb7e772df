# COP0 moves, RFE, SYSCALL and BREAK (one in a taken branch's delay slot) and an unassigned word.
        .include "iop.inc"
        begin
        li $t0, 0x0000003C
        mtc0 $t0, $12               # Status: mode stack old = 3, previous = 3, current = 0
        nop
        rfe
        mfc0 $t1, $12
        save $t1
        ctc0 $t0, $14
        cfc0 $t1, $14
        save $t1
        .word 0x4A000000            # COP2: unassigned, changes nothing
        mtc0 $zero, $12             # exceptions go to 0x80000080
        syscall
        save $k0
        save $k1
sysBranch: beq $zero, $zero, bad    # the handler returns to the branch: skip it
        syscall
        save $k0
        save $k1
        break
        save $k0
        save $k1
        b done
        nop
bad:    b done
        nop
        finish
        # The exception handler, copied to 0x80 by the test: k0 = Cause, k1 = EPC, then it
        # resumes two instructions after EPC when the branch-delay bit is set, else one.
        .globl handler
handler:
        mfc0 $k0, $13
        mfc0 $k1, $14
        mtc0 $zero, $13             # the branch-delay bit stays set until cleared
        bltz $k0, 1f
        addiu $t9, $k1, 4
        jr $t9
        nop
1:      addiu $t9, $k1, 8
        jr $t9
        nop
        .globl handlerEnd
handlerEnd:

# A tight loop for the interpreter's throughput: four ALU instructions and a taken branch.
        .set noreorder
        .text
        .globl start
start:
        li $t0, 0
loop:   addiu $t0, $t0, 1
        xor $t1, $t0, $t2
        sll $t2, $t1, 3
        bne $t0, $zero, loop
        addu $t3, $t3, $t2
done:   b done
        nop

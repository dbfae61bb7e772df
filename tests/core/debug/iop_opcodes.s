# One or more words for every IOP opcode the value disassembler names, for comparison with
# objdump's reading of the same words.
    .set noreorder
    .set noat
    .text
start:
    j       0x00100040
    jal     0x0FFFFFF0
    beq     $a0, $a1, start
    bne     $t0, $zero, .+64
    blez    $s0, .-4
    bgtz    $s1, .+8
    addi    $t0, $t1, -16
    addiu   $sp, $sp, 32752
    slti    $t2, $t3, -1
    sltiu   $t4, $t5, 0x7FFF
    andi    $t6, $t7, 0xFFFF
    ori     $s2, $s3, 0x8000
    xori    $s4, $s5, 0x1234
    lui     $s6, 0xBFC0
    lb      $a2, -1($a3)
    lh      $v0, 2($v1)
    lwl     $t8, 3($t9)
    lw      $ra, 16($sp)
    lbu     $k0, 0($k1)
    lhu     $gp, 0x7FFE($fp)
    lwr     $at, 0($s7)
    sb      $a0, -32768($a1)
    sh      $a2, 4($a3)
    swl     $t0, 7($t1)
    sw      $t2, 8($t3)
    swr     $t4, 4($t5)
    lwc2    $5, 8($t0)
    swc2    $31, -8($t1)
# SPECIAL
    sll     $zero, $zero, 0
    sll     $t0, $t1, 31
    srl     $t2, $t3, 1
    sra     $t4, $t5, 16
    sllv    $t6, $t7, $s0
    srlv    $s1, $s2, $s3
    srav    $s4, $s5, $s6
    jr      $ra
    jalr    $t0
    jalr    $s0, $t1
    syscall
    break
    mfhi    $v0
    mthi    $v1
    mflo    $a0
    mtlo    $a1
    mult    $a2, $a3
    multu   $t0, $t1
    div     $zero, $t2, $t3
    divu    $zero, $t4, $t5
    add     $t6, $t7, $s0
    addu    $s1, $s2, $s3
    sub     $s4, $s5, $s6
    subu    $s7, $t8, $t9
    and     $k0, $k1, $gp
    or      $sp, $fp, $ra
    xor     $at, $v0, $v1
    nor     $a0, $a1, $a2
    slt     $a3, $t0, $t1
    sltu    $t2, $t3, $t4
# BCOND
    bltz    $a0, .+16
    bgez    $a1, .-16
    bltzal  $a2, .+4
    bgezal  $a3, .
# COP0
    mfc0    $t0, $12
    mfc0    $t1, $14
    cfc0    $t2, $3
    mtc0    $t3, $13
    mtc0    $t4, $7
    ctc0    $t5, $9
    rfe
# COP2: the moves, then every GTE command
    mfc2    $t0, $5
    cfc2    $t1, $31
    mtc2    $t2, $0
    ctc2    $t3, $30
    c2      0x0180001
    c2      0x0280030
    c2      0x0400006
    c2      0x0170012
    c2      0x0780010
    c2      0x0980011
    c2      0x0400412
    c2      0x0E80413
    c2      0x1280414
    c2      0x0F80416
    c2      0x108041B
    c2      0x138041C
    c2      0x0C8041E
    c2      0x0D80420
    c2      0x0A00428
    c2      0x0680029
    c2      0x0F8002A
    c2      0x158002D
    c2      0x168002E
    c2      0x0190003D
    c2      0x01A8003E
    c2      0x1F8003F
    c2      0x017000C
    c2      0x0012

# One or more words for every EE opcode record and every COP2 macro entry, in the order of the
# opcode tables, for comparison with objdump's reading of the same words.
    .set noreorder
    .set gp=64
    .text
start:
# Standard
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
    beql    $s7, $t8, .
    bnel    $t9, $k0, .+12
    blezl   $k1, .-8
    bgtzl   $gp, .+16
    daddi   $fp, $ra, -2
    daddiu  $v0, $v1, 100
    ldl     $a2, 7($a3)
    ldr     $a2, 0($a3)
    lq      $t0, -16($sp)
    sq      $t0, 0x7FF0($sp)
    lb      $t1, -1($t2)
    lh      $t1, 2($t2)
    lwl     $t1, 3($t2)
    lw      $t1, -4($sp)
    lbu     $t1, 5($t2)
    lhu     $t1, 6($t2)
    lwr     $t1, 7($t2)
    lwu     $t1, 8($t2)
    sb      $t1, 9($t2)
    sh      $t1, 10($t2)
    swl     $t1, 11($t2)
    sw      $t1, 12($t2)
    sdl     $t1, 13($t2)
    sdr     $t1, 14($t2)
    swr     $t1, 15($t2)
    cache   7, 0($t0)
    lwc1    $f3, 16($t3)
    pref    1, 0($t0)
    lqc2    $vf7, 32($t4)
    ld      $t1, -8($t2)
    swc1    $f31, -4($t3)
    sqc2    $vf31, -16($t4)
    sd      $t1, 24($t2)
# Special
    nop
    sll     $t0, $t1, 1
    srl     $t0, $t1, 31
    sra     $t0, $t1, 16
    sllv    $t0, $t1, $t2
    srlv    $t0, $t1, $t2
    srav    $t0, $t1, $t2
    jr      $ra
    jalr    $t9
    jalr    $v0, $t9
    movz    $t0, $t1, $t2
    movn    $t0, $t1, $t2
    syscall
    break
    sync
    mfhi    $t0
    mthi    $t1
    mflo    $t2
    mtlo    $t3
    dsllv   $t0, $t1, $t2
    dsrlv   $t0, $t1, $t2
    dsrav   $t0, $t1, $t2
    mult    $t0, $t1, $t2
    multu   $t0, $t1, $t2
    div     $zero, $t1, $t2
    divu    $zero, $t1, $t2
    add     $t0, $t1, $t2
    addu    $t0, $t1, $t2
    sub     $t0, $t1, $t2
    subu    $t0, $t1, $t2
    and     $t0, $t1, $t2
    or      $t0, $t1, $t2
    xor     $t0, $t1, $t2
    nor     $t0, $t1, $t2
    mfsa    $t0
    mtsa    $t1
    slt     $t0, $t1, $t2
    sltu    $t0, $t1, $t2
    dadd    $t0, $t1, $t2
    daddu   $t0, $t1, $t2
    dsub    $t0, $t1, $t2
    dsubu   $t0, $t1, $t2
    tge     $t0, $t1
    tgeu    $t0, $t1
    tlt     $t0, $t1
    tltu    $t0, $t1
    teq     $t0, $t1
    tne     $t0, $t1
    dsll    $t0, $t1, 3
    dsrl    $t0, $t1, 4
    dsra    $t0, $t1, 5
    dsll32  $t0, $t1, 6
    dsrl32  $t0, $t1, 7
    dsra32  $t0, $t1, 8
# RegImm
    bltz    $t0, .+4
    bgez    $t0, .-4
    bltzl   $t0, .+8
    bgezl   $t0, .-8
    tgei    $t0, -5
    tgeiu   $t0, 5
    tlti    $t0, 6
    tltiu   $t0, 7
    teqi    $t0, 8
    tnei    $t0, -9
    bltzal  $t0, .+12
    bgezal  $t0, .-12
    bltzall $t0, .+16
    bgezall $t0, .-16
    mtsab   $t0, 3
    mtsah   $t0, 1
# MMI
    madd    $t0, $t1, $t2
    maddu   $t0, $t1, $t2
    plzcw   $t0, $t1
    mfhi1   $t0
    mthi1   $t1
    mflo1   $t2
    mtlo1   $t3
    mult1   $t0, $t1, $t2
    multu1  $t0, $t1, $t2
    div1    $zero, $t1, $t2
    divu1   $zero, $t1, $t2
    madd1   $t0, $t1, $t2
    maddu1  $t0, $t1, $t2
    pmfhl.lw  $t0
    pmfhl.uw  $t0
    pmfhl.slw $t0
    pmfhl.lh  $t0
    pmfhl.sh  $t0
    pmthl.lw  $t0
    psllh   $t0, $t1, 3
    psrlh   $t0, $t1, 15
    psrah   $t0, $t1, 1
    psllw   $t0, $t1, 31
    psrlw   $t0, $t1, 2
    psraw   $t0, $t1, 4
# MMI0
    paddw   $t0, $t1, $t2
    psubw   $t0, $t1, $t2
    pcgtw   $t0, $t1, $t2
    pmaxw   $t0, $t1, $t2
    paddh   $t0, $t1, $t2
    psubh   $t0, $t1, $t2
    pcgth   $t0, $t1, $t2
    pmaxh   $t0, $t1, $t2
    paddb   $t0, $t1, $t2
    psubb   $t0, $t1, $t2
    pcgtb   $t0, $t1, $t2
    paddsw  $t0, $t1, $t2
    psubsw  $t0, $t1, $t2
    pextlw  $t0, $t1, $t2
    ppacw   $t0, $t1, $t2
    paddsh  $t0, $t1, $t2
    psubsh  $t0, $t1, $t2
    pextlh  $t0, $t1, $t2
    ppach   $t0, $t1, $t2
    paddsb  $t0, $t1, $t2
    psubsb  $t0, $t1, $t2
    pextlb  $t0, $t1, $t2
    ppacb   $t0, $t1, $t2
    pext5   $t0, $t2
    ppac5   $t0, $t2
# MMI1
    pabsw   $t0, $t2
    pceqw   $t0, $t1, $t2
    pminw   $t0, $t1, $t2
    padsbh  $t0, $t1, $t2
    pabsh   $t0, $t2
    pceqh   $t0, $t1, $t2
    pminh   $t0, $t1, $t2
    pceqb   $t0, $t1, $t2
    padduw  $t0, $t1, $t2
    psubuw  $t0, $t1, $t2
    pextuw  $t0, $t1, $t2
    padduh  $t0, $t1, $t2
    psubuh  $t0, $t1, $t2
    pextuh  $t0, $t1, $t2
    paddub  $t0, $t1, $t2
    psubub  $t0, $t1, $t2
    pextub  $t0, $t1, $t2
    qfsrv   $t0, $t1, $t2
# MMI2
    pmaddw  $t0, $t1, $t2
    psllvw  $t0, $t1, $t2
    psrlvw  $t0, $t1, $t2
    pmsubw  $t0, $t1, $t2
    pmfhi   $t0
    pmflo   $t0
    pinth   $t0, $t1, $t2
    pmultw  $t0, $t1, $t2
    pdivw   $t1, $t2
    pcpyld  $t0, $t1, $t2
    pmaddh  $t0, $t1, $t2
    phmadh  $t0, $t1, $t2
    pand    $t0, $t1, $t2
    pxor    $t0, $t1, $t2
    pmsubh  $t0, $t1, $t2
    phmsbh  $t0, $t1, $t2
    pexeh   $t0, $t2
    prevh   $t0, $t2
    pmulth  $t0, $t1, $t2
    pdivbw  $t1, $t2
    pexew   $t0, $t2
    prot3w  $t0, $t2
# MMI3
    pmadduw $t0, $t1, $t2
    psravw  $t0, $t1, $t2
    pmthi   $t1
    pmtlo   $t1
    pinteh  $t0, $t1, $t2
    pmultuw $t0, $t1, $t2
    pdivuw  $t1, $t2
    pcpyud  $t0, $t1, $t2
    por     $t0, $t1, $t2
    pnor    $t0, $t1, $t2
    pexch   $t0, $t2
    pcpyh   $t0, $t2
    pexcw   $t0, $t2
# COP0
    mfc0    $t0, $12
    mtc0    $t1, $14
    mfc0    $t0, $30
    .word   0x41000003    # bc0f .+16
    .word   0x41010003    # bc0t
    .word   0x41020003    # bc0fl
    .word   0x4103FFFF    # bc0tl
    tlbr
    tlbwi
    tlbwr
    tlbp
    eret
    ei
    di
# COP1
    mfc1    $t0, $f1
    cfc1    $t0, $31
    mtc1    $t0, $f2
    ctc1    $t0, $0
    bc1f    .+8
    bc1t    .-8
    bc1fl   .+12
    bc1tl   .
    add.s   $f1, $f2, $f3
    sub.s   $f4, $f5, $f6
    mul.s   $f7, $f8, $f9
    div.s   $f10, $f11, $f12
    sqrt.s  $f13, $f14
    abs.s   $f15, $f16
    mov.s   $f17, $f18
    neg.s   $f19, $f20
    rsqrt.s $f21, $f22, $f23
    adda.s  $f1, $f2
    suba.s  $f1, $f2
    mula.s  $f1, $f2
    madd.s  $f1, $f2, $f3
    msub.s  $f1, $f2, $f3
    madda.s $f1, $f2
    msuba.s $f1, $f2
    trunc.w.s $f1, $f2
    max.s   $f1, $f2, $f3
    min.s   $f1, $f2, $f3
    c.f.s   $f1, $f2
    c.eq.s  $f1, $f2
    c.lt.s  $f1, $f2
    c.le.s  $f1, $f2
    cvt.s.w $f1, $f2
# COP2 moves and branches
    qmfc2   $t0, $vf3
    cfc2    $t0, $vi17
    qmtc2   $t0, $vf4
    ctc2    $t0, $vi27
    bc2f    .+8
    bc2t    .-8
    bc2fl   .+12
    bc2tl   .
# COP2 special 1
    vaddx.xyzw  $vf1, $vf2, $vf3x
    vaddy.x     $vf1, $vf2, $vf3y
    vaddz.yz    $vf1, $vf2, $vf3z
    vaddw.w     $vf1, $vf2, $vf3w
    vsubx.xyzw  $vf1, $vf2, $vf3x
    vsuby.xyzw  $vf1, $vf2, $vf3y
    vsubz.xyzw  $vf1, $vf2, $vf3z
    vsubw.xyzw  $vf1, $vf2, $vf3w
    vmaddx.xyzw $vf1, $vf2, $vf3x
    vmaddy.xyzw $vf1, $vf2, $vf3y
    vmaddz.xyzw $vf1, $vf2, $vf3z
    vmaddw.xyzw $vf1, $vf2, $vf3w
    vmsubx.xyzw $vf1, $vf2, $vf3x
    vmsuby.xyzw $vf1, $vf2, $vf3y
    vmsubz.xyzw $vf1, $vf2, $vf3z
    vmsubw.xyzw $vf1, $vf2, $vf3w
    vmaxx.xyzw  $vf1, $vf2, $vf3x
    vmaxy.xyzw  $vf1, $vf2, $vf3y
    vmaxz.xyzw  $vf1, $vf2, $vf3z
    vmaxw.xyzw  $vf1, $vf2, $vf3w
    vminix.xyzw $vf1, $vf2, $vf3x
    vminiy.xyzw $vf1, $vf2, $vf3y
    vminiz.xyzw $vf1, $vf2, $vf3z
    vminiw.xyzw $vf1, $vf2, $vf3w
    vmulx.xyzw  $vf1, $vf2, $vf3x
    vmuly.xyzw  $vf1, $vf2, $vf3y
    vmulz.xyzw  $vf1, $vf2, $vf3z
    vmulw.xyzw  $vf1, $vf2, $vf3w
    vmulq.xyzw  $vf1, $vf2, $Q
    vmaxi.xyzw  $vf1, $vf2, $I
    vmuli.xyzw  $vf1, $vf2, $I
    vminii.xyzw $vf1, $vf2, $I
    vaddq.xyzw  $vf1, $vf2, $Q
    vmaddq.xyzw $vf1, $vf2, $Q
    vaddi.xyzw  $vf1, $vf2, $I
    vmaddi.xyzw $vf1, $vf2, $I
    vsubq.xyzw  $vf1, $vf2, $Q
    vmsubq.xyzw $vf1, $vf2, $Q
    vsubi.xyzw  $vf1, $vf2, $I
    vmsubi.xyzw $vf1, $vf2, $I
    vadd.xyz    $vf1, $vf2, $vf3
    vmadd.xyzw  $vf1, $vf2, $vf3
    vmul.x      $vf1, $vf2, $vf3
    vmax.xyzw   $vf1, $vf2, $vf3
    vsub.xyzw   $vf1, $vf2, $vf3
    vmsub.xyzw  $vf1, $vf2, $vf3
    vopmsub.xyz $vf1, $vf2, $vf3
    vmini.xyzw  $vf1, $vf2, $vf3
    viadd       $vi1, $vi2, $vi3
    visub       $vi1, $vi2, $vi3
    viaddi      $vi1, $vi2, 3
    viaddi      $vi1, $vi2, -1
    viand       $vi1, $vi2, $vi3
    vior        $vi1, $vi2, $vi3
    vcallms     0x100
    vcallmsr    $vi27
# COP2 special 2
    vaddax.xyzw  $ACC, $vf2, $vf3x
    vadday.xyzw  $ACC, $vf2, $vf3y
    vaddaz.xyzw  $ACC, $vf2, $vf3z
    vaddaw.xyzw  $ACC, $vf2, $vf3w
    vsubax.xyzw  $ACC, $vf2, $vf3x
    vsubay.xyzw  $ACC, $vf2, $vf3y
    vsubaz.xyzw  $ACC, $vf2, $vf3z
    vsubaw.xyzw  $ACC, $vf2, $vf3w
    vmaddax.xyzw $ACC, $vf2, $vf3x
    vmadday.xyzw $ACC, $vf2, $vf3y
    vmaddaz.xyzw $ACC, $vf2, $vf3z
    vmaddaw.xyzw $ACC, $vf2, $vf3w
    vmsubax.xyzw $ACC, $vf2, $vf3x
    vmsubay.xyzw $ACC, $vf2, $vf3y
    vmsubaz.xyzw $ACC, $vf2, $vf3z
    vmsubaw.xyzw $ACC, $vf2, $vf3w
    vitof0.xyzw  $vf1, $vf2
    vitof4.xyzw  $vf1, $vf2
    vitof12.xyzw $vf1, $vf2
    vitof15.xyzw $vf1, $vf2
    vftoi0.xyzw  $vf1, $vf2
    vftoi4.xyzw  $vf1, $vf2
    vftoi12.xyzw $vf1, $vf2
    vftoi15.xyzw $vf1, $vf2
    vmulax.xyzw  $ACC, $vf2, $vf3x
    vmulay.xyzw  $ACC, $vf2, $vf3y
    vmulaz.xyzw  $ACC, $vf2, $vf3z
    vmulaw.xyzw  $ACC, $vf2, $vf3w
    vmulaq.xyzw  $ACC, $vf2, $Q
    vabs.xyzw    $vf1, $vf2
    vmulai.xyzw  $ACC, $vf2, $I
    vclipw.xyz   $vf1, $vf2w
    vaddaq.xyzw  $ACC, $vf2, $Q
    vmaddaq.xyzw $ACC, $vf2, $Q
    vaddai.xyzw  $ACC, $vf2, $I
    vmaddai.xyzw $ACC, $vf2, $I
    vsubaq.xyzw  $ACC, $vf2, $Q
    vmsubaq.xyzw $ACC, $vf2, $Q
    vsubai.xyzw  $ACC, $vf2, $I
    vmsubai.xyzw $ACC, $vf2, $I
    vadda.xyzw   $ACC, $vf2, $vf3
    vmadda.xyzw  $ACC, $vf2, $vf3
    vmula.xyzw   $ACC, $vf2, $vf3
    vsuba.xyzw   $ACC, $vf2, $vf3
    vmsuba.xyzw  $ACC, $vf2, $vf3
    vopmula.xyz  $ACC, $vf2, $vf3
    vnop
    vmove.xyzw   $vf1, $vf2
    vmr32.xyzw   $vf1, $vf2
    vlqi.xyzw    $vf1, ($vi2++)
    vsqi.xyzw    $vf1, ($vi2++)
    vlqd.xyzw    $vf1, (--$vi2)
    vsqd.xyzw    $vf1, (--$vi2)
    vdiv         $Q, $vf1x, $vf2y
    vsqrt        $Q, $vf2z
    vrsqrt       $Q, $vf1w, $vf2x
    vwaitq
    vmtir        $vi1, $vf2y
    vmfir.xyzw   $vf1, $vi2
    vilwr.x      $vi1, ($vi2)
    viswr.y      $vi1, ($vi2)
    vrnext.xyzw  $vf1, $R
    vrget.xyzw   $vf1, $R
    vrinit       $R, $vf1x
    vrxor        $R, $vf1y

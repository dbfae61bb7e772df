# FPU snippets, each ending in a "break". Tests preset $f1 (fs), $f2 (ft), ACC, FCR31 and the
# general registers, run a snippet up to the exception vector and read $f3 (fd), ACC and FCR31.
    .set noreorder
    .set noat
    .text
    .globl start
start:
    .include "snippets.inc"

# The R5900 takes the operand of SQRT.S from the ft field; the assembler puts it in fs.
    .macro r5900_sqrt_s fd, ft
        .word 0x46000004 | (\ft << 16) | (\fd << 6)
    .endm

    t t_add,    add.s   $f3, $f1, $f2
    t t_sub,    sub.s   $f3, $f1, $f2
    t t_mul,    mul.s   $f3, $f1, $f2
    t t_div,    div.s   $f3, $f1, $f2
    t t_sqrt,   r5900_sqrt_s 3, 2
    t t_rsqrt,  rsqrt.s $f3, $f1, $f2
    t t_abs,    abs.s   $f3, $f1
    t t_mov,    mov.s   $f3, $f1
    t t_neg,    neg.s   $f3, $f1
    t t_adda,   adda.s  $f1, $f2
    t t_suba,   suba.s  $f1, $f2
    t t_mula,   mula.s  $f1, $f2
    t t_madd,   madd.s  $f3, $f1, $f2
    t t_msub,   msub.s  $f3, $f1, $f2
    t t_madda,  madda.s $f1, $f2
    t t_msuba,  msuba.s $f1, $f2
    t t_max,    max.s   $f3, $f1, $f2
    t t_min,    min.s   $f3, $f1, $f2
    t t_c_f,    c.f.s   $f1, $f2
    t t_c_eq,   c.eq.s  $f1, $f2
    t t_c_lt,   c.lt.s  $f1, $f2
    t t_c_le,   c.le.s  $f1, $f2
    t t_cvt_s,  cvt.s.w $f3, $f1
    t t_cvt_w,  trunc.w.s $f3, $f1

# An operation with fd on fs's register (into $f3) and on ft's (into $f4).
    .macro fd_on_sources name, op
\name:
        mov.s   $f3, $f1
        \op     $f3, $f3, $f2
        mov.s   $f4, $f2
        \op     $f4, $f1, $f4
        break
    .endm
    fd_on_sources t_max_alias, max.s
    fd_on_sources t_min_alias, min.s

# 0/0 ($f0 = 0, into $f5), then $f3 = $f1 / $f2; likewise with $f3 = sqrt($f2).
t_div_after_invalid:
    div.s   $f5, $f0, $f0
    div.s   $f3, $f1, $f2
    break
t_sqrt_after_invalid:
    div.s   $f5, $f0, $f0
    r5900_sqrt_s 3, 2
    break

# Transfers: $4 into $f1 and back into $2; FCR31 from $4 and into $2; FCR0 and FCR5 into $2.
t_mtc1_mfc1:
    mtc1    $4, $f1
    mfc1    $2, $f1
    break
    t t_mfc1_zero, mfc1 $0, $f1
t_ctc1_cfc1:
    ctc1    $4, $31
    cfc1    $2, $31
    break
    t t_cfc1_0, cfc1 $2, $0
    t t_cfc1_5, cfc1 $2, $5
    t t_ctc1_0, ctc1 $4, $0

# Loads and stores at $4 + 4.
    t t_lwc1,   lwc1    $f1, 4($4)
    t t_swc1,   swc1    $f2, 4($4)

# Condition branches: a taken branch sets $2 = 1; the delay slot counts in $3.
    br t_bc1f, bc1f
    br t_bc1t, bc1t
    br t_bc1fl, bc1fl
    br t_bc1tl, bc1tl

# A compare feeding a branch, as compiled code does: $2 = 1 when $f1 < $f2.
compare_branch:
    c.lt.s  $f1, $f2
    bc1t    1f
    nop
    break
1:  addiu   $2, $0, 1
    break

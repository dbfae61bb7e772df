# One load or store per snippet, each followed by a "break". $4 is the base, $5 the data of the
# stores, $2 the target of the loads.
    .set noreorder
    .set noat
    .set gp=64
    .text
    .globl start
start:

    .macro t name, insn:vararg
\name:  \insn
        break
    .endm

    t t_lb,     lb      $2, 0($4)
    t t_lbu,    lbu     $2, 0($4)
    t t_lh,     lh      $2, 0($4)
    t t_lhu,    lhu     $2, 0($4)
    t t_lw,     lw      $2, 0($4)
    t t_lwu,    lwu     $2, 0($4)
    t t_ld,     ld      $2, 0($4)
    t t_lq,     lq      $2, 7($4)
    t t_lwl,    lwl     $2, 0($4)
    t t_lwr,    lwr     $2, 0($4)
    t t_ldl,    ldl     $2, 0($4)
    t t_ldr,    ldr     $2, 0($4)
    t t_sb,     sb      $5, 0($4)
    t t_sh,     sh      $5, 0($4)
    t t_sw,     sw      $5, 0($4)
    t t_sd,     sd      $5, 0($4)
    t t_sq,     sq      $5, 7($4)
    t t_swl,    swl     $5, 0($4)
    t t_swr,    swr     $5, 0($4)
    t t_sdl,    sdl     $5, 0($4)
    t t_sdr,    sdr     $5, 0($4)

# The unaligned unit at $4, as a compiler spells it.
    .macro pair name, left, right, reg, last
\name:  \left   \reg, \last($4)
        \right  \reg, 0($4)
        break
    .endm
    pair p_lw, lwl, lwr, $2, 3
    pair p_ld, ldl, ldr, $2, 7
    pair p_sw, swl, swr, $5, 3
    pair p_sd, sdl, sdr, $5, 7

# Loads into GPR 0 and loads whose base is their target.
    t z_ld,     ld      $0, 0($4)
    t z_lq,     lq      $0, 0($4)
    t z_lw,     lw      $0, 0($4)
    t self_lw,  lw      $4, 0($4)
    t self_lb,  lb      $4, 0($4)
    t self_ld,  ld      $4, 0($4)
    t self_lq,  lq      $4, 0($4)
    t self_lwl, lwl     $4, 0($4)
    t self_ldr, ldr     $4, 0($4)

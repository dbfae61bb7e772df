# One integer instruction per snippet, each followed by a "break". Tests preset $4 (rs) and $5
# (rt), HI/LO and SA, run a snippet up to the exception vector and read $2 (rd or rt).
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

# Overflow-checking and plain arithmetic, logic and compares.
    t t_add,    add     $2, $4, $5
    t t_add0,   add     $0, $4, $5
    t t_addi,   addi    $2, $4, 1
    t t_sub,    sub     $2, $4, $5
    t t_dadd,   dadd    $2, $4, $5
    t t_daddi,  daddi   $2, $4, -1
    t t_dsub,   dsub    $2, $4, $5
    t t_addu,   addu    $2, $4, $5
    t t_addiu,  addiu   $2, $4, -2
    t t_subu,   subu    $2, $4, $5
    t t_daddu,  daddu   $2, $4, $5
    t t_daddiu, daddiu  $2, $4, -2
    t t_dsubu,  dsubu   $2, $4, $5
    t t_and,    and     $2, $4, $5
    t t_or,     or      $2, $4, $5
    t t_xor,    xor     $2, $4, $5
    t t_nor,    nor     $2, $4, $5
    t t_andi,   andi    $2, $4, 0xF0F0
    t t_ori,    ori     $2, $4, 0xF0F0
    t t_xori,   xori    $2, $4, 0xF0F0
    t t_lui,    lui     $2, 0x8001
    t t_slt,    slt     $2, $4, $5
    t t_sltu,   sltu    $2, $4, $5
    t t_slti,   slti    $2, $4, -1
    t t_sltiu,  sltiu   $2, $4, -1

# Shifts of $5 by a constant or by $4.
    t t_sll,    sll     $2, $5, 4
    t t_srl0,   srl     $2, $5, 0
    t t_srl,    srl     $2, $5, 1
    t t_sra,    sra     $2, $5, 4
    t t_sllv,   sllv    $2, $5, $4
    t t_srlv,   srlv    $2, $5, $4
    t t_srav,   srav    $2, $5, $4
    t t_dsll,   dsll    $2, $5, 4
    t t_dsrl,   dsrl    $2, $5, 4
    t t_dsra,   dsra    $2, $5, 4
    t t_dsll32, dsll32  $2, $5, 4
    t t_dsrl32, dsrl32  $2, $5, 4
    t t_dsra32, dsra32  $2, $5, 31
    t t_dsllv,  dsllv   $2, $5, $4
    t t_dsrlv,  dsrlv   $2, $5, $4
    t t_dsrav,  dsrav   $2, $5, $4

# Conditional moves.
    t t_movz,   movz    $2, $4, $5
    t t_movn,   movn    $2, $4, $5

# HI/LO of both pipelines.
    t t_mfhi,   mfhi    $2
    t t_mflo,   mflo    $2
    t t_mfhi1,  mfhi1   $2
    t t_mflo1,  mflo1   $2
    t t_mthi,   mthi    $4
    t t_mtlo,   mtlo    $4
    t t_mthi1,  mthi1   $4
    t t_mtlo1,  mtlo1   $4
    t t_mult,   mult    $2, $4, $5
    t t_multu,  multu   $2, $4, $5
    t t_mult1,  mult1   $2, $4, $5
    t t_multu1, multu1  $2, $4, $5
    t t_madd,   madd    $2, $4, $5
    t t_maddu,  maddu   $2, $4, $5
    t t_madd1,  madd1   $2, $4, $5
    t t_maddu1, maddu1  $2, $4, $5
    t t_div,    div     $0, $4, $5
    t t_divu,   divu    $0, $4, $5
    t t_div1,   div1    $0, $4, $5
    t t_divu1,  divu1   $0, $4, $5

# The shift-amount register.
    t t_mtsa,   mtsa    $4
    t t_mtsab,  mtsab   $4, 3
    t t_mtsah,  mtsah   $4, 3
    t t_mfsa,   mfsa    $2

# Traps, against $5 or -1.
    t t_tge,    tge     $4, $5
    t t_tgeu,   tgeu    $4, $5
    t t_tlt,    tlt     $4, $5
    t t_tltu,   tltu    $4, $5
    t t_teq,    teq     $4, $5
    t t_tne,    tne     $4, $5
    t t_tgei,   tgei    $4, -1
    t t_tgeiu,  tgeiu   $4, -1
    t t_tlti,   tlti    $4, -1
    t t_tltiu,  tltiu   $4, -1
    t t_teqi,   teqi    $4, -1
    t t_tnei,   tnei    $4, -1

    t t_syscall, syscall

# Exceptions in the delay slot of a taken branch: the branch must not jump.
    .macro slot name, insn:vararg
\name:  beq     $0, $0, far
        \insn
        break
    .endm
    slot s_add,     add     $2, $4, $5
    slot s_syscall, syscall
    slot s_break,   break
    slot s_teq,     teq     $4, $5

far:
    break

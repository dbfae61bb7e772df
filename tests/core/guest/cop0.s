# COP0 snippets, each ending in a "break". Tests preset the general registers, run a snippet up
# to the exception vector and read the results from the registers and the COP0 state.
    .set noreorder
    .set noat
    .text
    .globl start
start:
    .include "snippets.inc"

# One TLB entry from EntryHi $4, EntryLo0 $5, EntryLo1 $6, PageMask $7 and Index (tlbwi) or
# Random (tlbwr) $8, then a store of $9 to $10 and a load from $11 into $2 through it.
    .macro tlbwrite name, indexreg, insn
\name:  mtc0    $4, $10
        mtc0    $5, $2
        mtc0    $6, $3
        mtc0    $7, $5
        mtc0    $8, \indexreg
        \insn
        sw      $9, 0($10)
        lw      $2, 0($11)
        break
    .endm
    tlbwrite tlb_wi, $0, tlbwi
    tlbwrite tlb_wr, $1, tlbwr

# Probe for EntryHi $4: Index into $2.
tlb_probe:
    mtc0    $4, $10
    tlbp
    mfc0    $2, $0
    break

# Read the entry at Index $8: EntryHi, EntryLo0, EntryLo1 and PageMask into $2, $3, $12, $13.
tlb_read:
    mtc0    $8, $0
    tlbr
    mfc0    $2, $10
    mfc0    $3, $2
    mfc0    $12, $3
    mfc0    $13, $5
    break

# A load and a store through whatever maps $10.
tlb_access:
    sw      $9, 0($10)
    lw      $2, 0($10)
    break

t_status:
    mtc0 $4, $12
    mfc0 $2, $12
    mtc0 $0, $12
    break
t_count_twice:
    mfc0 $2, $9
    mfc0 $3, $9
    break
t_count_write:
    mtc0 $4, $9
    mfc0 $2, $9
    break
    t t_count_zero, mfc0 $0, $9
t_plain:
    mtc0 $4, $14
    mfc0 $2, $14
    break
    t t_debug_read, mfc0 $2, $24
    t t_debug_write, mtc0 $4, $24
t_ei:
    mtc0 $4, $12
    ei
    mfc0 $2, $12
    mtc0 $0, $12
    break
t_di:
    mtc0 $4, $12
    di
    mfc0 $2, $12
    mtc0 $0, $12
    break
    t t_pccr,       mtps $4, 0

# Performance counters: PCCR $4, PCR0 $5, PCR1 $6, then $7 turns of a loop (a taken branch each),
# then PCR0, PCR1 and PCCR into $2, $3 and $12.
perf:
    mtpc    $5, 0
    mtpc    $6, 1
    mtps    $4, 0
1:  addiu   $7, $7, -1
    bne     $7, $0, 1b
    nop
    mfpc    $2, 0
    mfpc    $3, 1
    mfps    $12, 0
    break

# The COP0 timer: Compare $4, Count $5, Status $6, then spin until an interrupt leaves.
timer:
    mtc0    $4, $11
    mtc0    $5, $9
    mtc0    $6, $12
1:  b       1b
    nop

# ERET with EPC $4, ErrorEPC $5 and Status $6; the targets are eret_epc and eret_error.
eret_from:
    mtc0    $4, $14
    mtc0    $5, $30
    mtc0    $6, $12
    eret
    addiu   $3, $0, 1 # never runs: ERET has no delay slot
eret_epc:
    addiu   $2, $0, 1
    break
eret_error:
    addiu   $2, $0, 2
    break

# Condition branches: a taken branch sets $2 = 1; the delay slot counts in $3.
    br t_bc0f, bc0f
    br t_bc0t, bc0t
    br t_bc0fl, bc0fl
    br t_bc0tl, bc0tl

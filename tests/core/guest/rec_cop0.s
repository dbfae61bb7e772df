# COP0 code for the EE recompiler's tests, run on both back ends from the same start state. Each
# snippet starts at its label and ends where a block starts at its "_done" label.
    .set noreorder
    .set noat
    .text
    .globl start
start:

    .macro done name
        j       \name\()_done
        nop
\name\()_done:
        nop
    .endm

# TLB entry $8 from EntryHi $4, EntryLo0 $5 and EntryLo1 $6, in 4 KiB pages.
    .macro tlbwrite
        mtc0    $4, $10
        mtc0    $5, $2
        mtc0    $6, $3
        mtc0    $0, $5
        mtc0    $8, $0
        tlbwi
    .endm

# A condition branch: the delay slot counts in $3, the path that does not branch in $4.
    .macro cbranch name, insn
\name:  \insn   1f
        addiu   $3, $3, 1
        addiu   $4, $4, 1
1:      done    \name
    .endm
    cbranch b_bc0f, bc0f
    cbranch b_bc0t, bc0t
    cbranch b_bc0fl, bc0fl
    cbranch b_bc0tl, bc0tl

# A Status write in the delay slot, on both sides of the branch.
b_slot:
    bc0t    1f
    mtc0    $5, $12
    addiu   $4, $4, 1
1:  mfc0    $2, $12
    mtc0    $0, $12
    done    b_slot

t_di:
    di
    done    t_di
t_ei:
    ei
    done    t_ei

# Status $5 read back through the read mask, then cleared.
t_status:
    mtc0    $5, $12
    mfc0    $2, $12
    mtc0    $0, $12
    done    t_status

# The plain registers: EPC $5 into $2, BadVAddr $6 into $3; the breakpoint register neither way.
t_plain:
    mtc0    $5, $14
    mtc0    $6, $8
    mfc0    $2, $14
    mfc0    $3, $8
    mfc0    $7, $24
    mtc0    $5, $24
    done    t_plain

# Count read twice in one cycle, read into $0 first, and written ($5) then read.
t_count_twice:
    mfc0    $2, $9
    mfc0    $3, $9
    done    t_count_twice
t_count_zero:
    mfc0    $0, $9
    mfc0    $2, $9
    done    t_count_zero
t_count_write:
    mtc0    $5, $9
    mfc0    $2, $9
    done    t_count_write

# The performance registers: PCCR $5, PCR0 $6 and PCR1 $7 written, then read into $2, $3 and $8;
# register 25 with selector 2 neither way.
t_perf:
    mtps    $5, 0
    mtpc    $6, 0
    mtpc    $7, 1
    mfps    $2, 0
    mfpc    $3, 0
    mfpc    $8, 1
    done    t_perf
t_perf_sel2:
    .set    push
    .set    arch=mips32
    mfc0    $2, $25, 2
    mtc0    $5, $25, 2
    .set    pop
    done    t_perf_sel2

# ERET with EPC $5, ErrorEPC $6 and Status $7: eret_epc sets $2 = 1, eret_error $2 = 2.
eret_from:
    mtc0    $5, $14
    mtc0    $6, $30
    mtc0    $7, $12
    eret
    addiu   $3, $0, 1 # never runs: ERET has no delay slot
eret_epc:
    addiu   $2, $0, 1
    j       eret_from_done
    nop
eret_error:
    addiu   $2, $0, 2
    done    eret_from

# Entry $8 and, with TLBWR, the entry at Random $9 from the same registers; the probe of EntryHi
# $4 into $2, and the entry it found read back into $3, $7, $10 and $11.
t_tlb:
    tlbwrite
    mtc0    $9, $1
    tlbwr
    tlbp
    mfc0    $2, $0
    mtc0    $0, $10
    tlbr
    mfc0    $3, $10
    mfc0    $7, $2
    mfc0    $10, $3
    mfc0    $11, $5
    done    t_tlb

# TLB entry $8 maps tlb_sub's page pair onto itself (EntryHi $4, EntryLo0 $5, EntryLo1 $6) between
# two calls, then moves to another pair (EntryHi $7, EntryLo0 $9, EntryLo1 $11). $2 counts the calls.
tlb_drop:
    jal     tlb_sub
    nop
    tlbwrite
    j       tlb_drop_mapped
    nop
tlb_drop_mapped:
    jal     tlb_sub
    nop
    mtc0    $7, $10
    mtc0    $9, $2
    mtc0    $11, $3
    tlbwi
    done    tlb_drop

# Only COP0 instructions, for the fall-back count: each block ends without another instruction.
only_moves:
    mtc0    $5, $14
    mfc0    $2, $14
    mfc0    $3, $9
    mtc0    $5, $9
    mfc0    $6, $12
    mtc0    $6, $12
    mfps    $6, 0
    mtps    $6, 0
    mfpc    $6, 0
    mtpc    $6, 1
    di
    tlbp
    tlbr
    tlbwi
    tlbwr
    ei
only_eret:
    eret
only_bc0f:
    bc0f    only_bc0f
    nop
only_bc0t:
    bc0t    only_bc0t
    nop
only_bc0fl:
    bc0fl   only_bc0fl
    nop
only_bc0tl:
    bc0tl   only_bc0tl
    nop

# A constant Status write, compiled on its own.
status_write:
    mtc0    $4, $12

# On a page pair of its own.
    .align  13
tlb_sub:
    addiu   $2, $2, 1
    jr      $31
    nop

# Branches, jumps, loads and stores for the EE recompiler's tests. Every case starts at its label
# and ends where a block starts at its "_done" label. The test presets the registers a case names.
    .set noreorder
    .set noat
    .set gp=64
    .text
    .globl start
start:

# Reached as 0xA0100000 by the jump at the end of the KSEG0 view of ROM (rec_segment_edge).
far_landing:
    lui     $26, %hi(far_done)
    addiu   $26, $26, %lo(far_done)
    jr      $26
    nop
far_done:
    nop

# $2 counts what ran: 1 for the delay slot, 100 for the instruction after it.
beq_zero:
    beq     $0, $0, 1f
    addiu   $2, $2, 1
    addiu   $2, $2, 100
1:  j       beq_zero_done
    nop
beq_zero_done:
    nop

beq_same:
    beq     $5, $5, 1f
    addiu   $2, $2, 1
    addiu   $2, $2, 100
1:  j       beq_same_done
    nop
beq_same_done:
    nop

beql_same:
    beql    $5, $5, 1f
    addiu   $2, $2, 1
    addiu   $2, $2, 100
1:  j       beql_same_done
    nop
beql_same_done:
    nop

bne_same:
    bne     $5, $5, 1f
    addiu   $2, $2, 1
    addiu   $2, $2, 100
1:  j       bne_same_done
    nop
bne_same_done:
    nop

bnel_reg:
    bnel    $5, $6, 1f
    addiu   $2, $2, 1
    addiu   $2, $2, 100
1:  j       bnel_reg_done
    nop
bnel_reg_done:
    nop

bltzal_reg:
    bltzal  $5, 1f
    addiu   $2, $2, 1
    addiu   $2, $2, 100
1:  j       bltzal_reg_done
    nop
bltzal_reg_done:
    nop

blez_reg:
    blez    $5, 1f
    addiu   $2, $2, 1
    addiu   $2, $2, 100
1:  j       blez_reg_done
    nop
blez_reg_done:
    nop

bgtzl_reg:
    bgtzl   $5, 1f
    addiu   $2, $2, 1
    addiu   $2, $2, 100
1:  j       bgtzl_reg_done
    nop
bgtzl_reg_done:
    nop

# The delay slot changes the register the branch tested.
bgez_slot_writes:
    bgez    $5, 1f
    daddiu  $5, $0, -1
    addiu   $2, $2, 100
1:  j       bgez_slot_writes_done
    nop
bgez_slot_writes_done:
    nop

# The delay slot moves the target register on: the jump keeps the old value.
jalr_clobber:
    jalr    $4
    addiu   $4, $4, 8
jalr_target:
    addiu   $2, $2, 1
    addiu   $2, $2, 100
    j       jalr_clobber_done
    nop
jalr_clobber_done:
    nop

# A branch in the delay slot of a branch that is not taken ($5 = $6): the recompiler drops it.
slot_branch_not_taken:
    bne     $5, $6, 1f
    beq     $0, $0, 1f
    addiu   $2, $2, 100
1:  j       slot_branch_not_taken_done
    nop
slot_branch_not_taken_done:
    nop

# The refill handler as the TLB-miss cases install it at 0x80000000.
refill_vector:
    lui     $26, %hi(miss_done)
    addiu   $26, $26, %lo(miss_done)
    jr      $26
    nop

# $4 points into a region that misses, $6 decides the branch, $5 must keep its value.
miss_taken_slot:
    bne     $6, $0, 1f
    lw      $5, 0($4)
    nop
1:  j       miss_done
    nop

miss_known_slot:
    beq     $0, $0, 1f
    lw      $5, 0($4)
    nop
1:  j       miss_done
    nop

miss_likely_slot:
    bnel    $6, $0, 1f
    ld      $5, 0($4)
    nop
1:  j       miss_done
    nop

miss_plain:
    nop
    lw      $5, 0($4)
    j       miss_done
    nop

miss_jr_slot:
    jr      $7
    sw      $5, 0($4)

miss_unaligned_slot:
    bne     $6, $0, 1f
    lwl     $5, 3($4)
    nop
1:  j       miss_done
    nop
# The FPU's condition branch: $6 is written to FCR31 (0x00800000 sets C).
miss_bc1_slot:
    ctc1    $6, $31
    bc1t    1f
    lw      $5, 0($4)
    nop
1:  j       miss_done
    nop
miss_done:
    nop

# TLB entry 0: EntryHi \hi, both EntryLo from \lo, 4 KiB pages.
    .macro map_entry0 hi, lo
    mtc0    \hi, $10
    mtc0    \lo, $2
    mtc0    \lo, $3
    mtc0    $0, $5
    mtc0    $0, $0
    tlbwi
    .endm

# The refill handler as the remap case installs it at 0x80000000: keeps Cause and EPC in $9 and $10
# and clears Cause (after the slot the recompiler clears the BD bit it set there), maps the page for
# good (EntryHi $4, EntryLo $8) and returns.
refill_map_vector:
    mfc0    $9, $13
    mfc0    $10, $14
    mtc0    $0, $13
    map_entry0 $4, $8
    eret
    nop

# $4's page goes through TLB entry 0 onto EntryLo $5, a region without 32-bit loads, so the load in
# the slot misses until the handler maps the page onto RAM. $6 decides the branch; $3 counts 1 at
# the target and 100 on the way past the slot.
remap_slot:
    map_entry0 $4, $5
    bne     $6, $0, 1f
    lw      $2, 0($4)
    addiu   $3, $3, 100
1:  addiu   $3, $3, 1
    j       remap_slot_done
    nop
remap_slot_done:
    nop

# Accesses to the recording handler page: at 0xFFFF8000 (a constant address from $0) and through
# $4 at run time.
handler_r0_loads:
    lb      $0, -0x8000+0x10($0)
    lb      $0, 0x20($4)
    ld      $0, 0x28($4)
    lqc2    $vf0, 0x30($4)
    j       handler_r0_loads_done
    nop
handler_r0_loads_done:
    nop

handler_sq:
    sq      $5, -0x8000+0x40($0)
    sq      $5, 0x40($4)
    j       handler_sq_done
    nop
handler_sq_done:
    nop

handler_slot:
    beq     $0, $0, 1f
    lw      $5, 0x50($4)
    nop
1:  j       handler_slot_done
    nop
handler_slot_done:
    nop

# A word load and store of $5 through $4, and at the constant address 0xFFFF9050 from $0.
faulting_lw:
    lw      $2, 0x50($4)
    j       faulting_done
    nop
faulting_sw:
    sw      $5, 0x50($4)
    j       faulting_done
    nop
faulting_lw_const:
    lw      $2, -0x7000+0x50($0)
    j       faulting_done
    nop
faulting_sw_const:
    sw      $5, -0x7000+0x50($0)
    j       faulting_done
    nop
faulting_done:
    nop

# $4 is the address: the quadword moves of the vector unit ignore its low four bits.
vu_quadword:
    lqc2    $vf1, 0($4)
    sqc2    $vf1, 0($5)
    j       vu_quadword_done
    nop
vu_quadword_done:
    nop

# One of every form, for the count of instructions sent to the interpreter: $10 and $11 hold
# the two register-jump targets.
every_form:
    lb      $8, 0($4)
    lbu     $8, 1($4)
    lh      $8, 2($4)
    lhu     $8, 4($4)
    lw      $8, 8($4)
    lwu     $8, 12($4)
    ld      $8, 16($4)
    lq      $8, 32($4)
    lwl     $8, 3($4)
    lwr     $8, 0($4)
    ldl     $8, 7($4)
    ldr     $8, 0($4)
    lwc1    $f1, 4($4)
    lqc2    $vf1, 48($4)
    sb      $8, 64($4)
    sh      $8, 66($4)
    sw      $8, 68($4)
    sd      $8, 72($4)
    sq      $8, 80($4)
    swl     $8, 99($4)
    swr     $8, 96($4)
    sdl     $8, 111($4)
    sdr     $8, 104($4)
    swc1    $f1, 112($4)
    sqc2    $vf1, 128($4)
    beq     $8, $9, 1f
    nop
1:  bne     $8, $9, 1f
    nop
1:  beql    $8, $9, 1f
    nop
1:  bnel    $8, $9, 1f
    nop
1:  blez    $8, 1f
    nop
1:  bgtz    $8, 1f
    nop
1:  blezl   $8, 1f
    nop
1:  bgtzl   $8, 1f
    nop
1:  bltz    $8, 1f
    nop
1:  bgez    $8, 1f
    nop
1:  bltzl   $8, 1f
    nop
1:  bgezl   $8, 1f
    nop
1:  bltzal  $8, 1f
    nop
1:  bgezal  $8, 1f
    nop
1:  bltzall $8, 1f
    nop
1:  bgezall $8, 1f
    nop
1:  jal     1f
    nop
1:  jalr    $10
    nop
every_form_jalr_target:
    jr      $11
    nop
every_form_jr_target:
    j       every_form_done
    nop
every_form_done:
    nop

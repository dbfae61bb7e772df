# Guest code for the EE recompiler's tests. Every run starts at a label and ends where a block
# starts at its "_done" label (each is reached through a jump, so a block starts there).
    .set noreorder
    .set noat
    .text
    .globl start
start:

# A backward branch into straight-line code: the code before the loop head is a block of its own.
back:
    addiu   $2, $0, 0
    addiu   $3, $0, 5
back_loop:
    addiu   $2, $2, 1
    addiu   $3, $3, -1
    bne     $3, $0, back_loop
    nop
    j       back_done
    nop
back_done:
    nop

# Waits for a word in memory to change: an idle loop.
idle:
    lw      $2, 0($8)
    beq     $2, $0, idle
    nop

# Counts up to another register: not an idle loop.
busy:
    addiu   $2, $2, 1
    bne     $2, $3, busy
    nop

# Runs smc_target, patches its first instruction with the word at smc_new and runs it again.
smc:
    jal     smc_target
    nop
    addu    $5, $2, $0
    lui     $8, %hi(smc_target)
    addiu   $8, $8, %lo(smc_target)
    lui     $9, %hi(smc_new)
    lw      $9, %lo(smc_new)($9)
    sw      $9, 0($8)
    jal     smc_target
    nop
    j       smc_done
    nop
smc_target:
    addiu   $2, $0, 1
    jr      $31
    nop
smc_new:
    addiu   $2, $0, 2
smc_done:
    nop

# $4 passes over a counted loop of $5 turns, each pass writing into this page first, so the
# loop's block checks itself and counts its runs.
counted:
    lui     $8, %hi(counted_pad)
    addiu   $8, $8, %lo(counted_pad)
counted_pass:
    sw      $4, 0($8)
    addu    $6, $5, $0
counted_loop:
    addiu   $6, $6, -1
    bne     $6, $0, counted_loop
    nop
    addiu   $4, $4, -1
    bne     $4, $0, counted_pass
    nop
    j       counted_done
    nop
counted_pad:
    .word   0
counted_done:
    nop

# Faults raised by routines that generated code calls.
misaligned_load:
    lw      $2, 1($0)
    nop
jump_to_reg:
    jr      $4
    nop

# A branch in the delay slot of a jump.
slot_branch:
    j       slot_branch_done
    beq     $0, $0, slot_branch_done
    nop
slot_branch_done:
    nop

# Passes entry_target at this segment's address, then at the address in $4, and again for ever.
entry_twice:
    jal     entry_target
    nop
    jr      $4
    nop
entry_target:
    addiu   $2, $2, 1
    jr      $31
    nop

# Run from a mirror segment: a loop, a call and a jump, all of which stay in the segment.
seg:
    addiu   $2, $0, 0
    addiu   $3, $0, 5
seg_loop:
    addu    $2, $2, $3
    addiu   $3, $3, -1
    bne     $3, $0, seg_loop
    nop
    jal     seg_sub
    nop
seg_return:
    j       seg_done
    nop
seg_sub:
    jr      $31
    addiu   $2, $2, 100
seg_done:
    nop

# Calls the routine at $9 with $4 at mpeg_stream: a video player's end-of-stream test and near
# misses of it, each of which loads the flag (0) into $2.
mpeg_call:
    jalr    $9
    nop
    j       mpeg_done
    nop
mpeg_is_end:
    lw      $5, 0x40($4)
    jr      $31
    lw      $2, 0($5)
mpeg_other_base:
    lw      $5, 0x40($4)
    jr      $31
    lw      $2, 0($6)
mpeg_other_offset:
    lw      $6, 0x44($4)
    jr      $31
    lw      $2, 0($6)
mpeg_longer:
    nop
    lw      $5, 0x40($4)
    jr      $31
    lw      $2, 0($5)
mpeg_done:
    nop
mpeg_stream:
    .space  0x40
    .word   mpeg_flag
    .word   mpeg_flag
mpeg_flag:
    .word   0

# A branch in the delay slot of a branch taken when $4 is 0. $2 counts what ran: 1 for the word
# after the slot, 10 for the one after that, 100 for the outer target, 1000 for the inner one ($5
# holds its address for the register jumps).
    .macro slot_case name, inner:vararg
\name:
    beq     $4, $0, \name\()_outer
    \inner
    addiu   $2, $2, 1
    addiu   $2, $2, 10
    j       slot_done
    nop
\name\()_outer:
    addiu   $2, $2, 100
    j       slot_done
    nop
    .endm
    slot_case slot_jr, jr $5
    slot_case slot_jalr, jalr $6, $5
    slot_case slot_bc1t, bc1t slot_inner
    slot_case slot_bc1tl, bc1tl slot_inner
    slot_case slot_bc0t, bc0t slot_inner
    slot_case slot_bc2fl, bc2fl slot_inner
    slot_case slot_j, j slot_inner
    slot_case slot_bgezal, bgezal $0, slot_inner
    slot_case slot_beql, beql $0, $0, slot_inner
slot_inner:
    addiu   $2, $2, 1000
    j       slot_done
    nop
slot_done:
    nop

# Planted at the exception vectors while a snippet runs on the recompiler: its event test stops
# the run there.
spin:
    b       spin
    nop

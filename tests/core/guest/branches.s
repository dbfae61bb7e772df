# Branch and jump snippets. Tests set pc to a label, preset the registers and step.
# "bltzal $0" never branches but always links: in a delay slot it marks that the slot ran
# ($31 = its own address + 8). The link forms mark with $6 = 1 instead, so their own link shows.
    .set noreorder
    .set noat
    .text
    .globl start
start:

# Ten instructions of 9 eighths, a taken BEQ (11) and its delay slot (9).
cycles:
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    nop
    beq     $0, $0, cycles_end
    nop
cycles_end:
    nop

# One snippet per conditional branch: the branch, then a marker in its delay slot.
t_beq:      beq     $4, $5, taken
            bltzal  $0, taken
t_bne:      bne     $4, $5, taken
            bltzal  $0, taken
t_blez:     blez    $4, taken
            bltzal  $0, taken
t_bgtz:     bgtz    $4, taken
            bltzal  $0, taken
t_bltz:     bltz    $4, taken
            bltzal  $0, taken
t_bgez:     bgez    $4, taken
            bltzal  $0, taken
t_bltzal:   bltzal  $4, taken
            ori     $6, $0, 1
t_bgezal:   bgezal  $4, taken
            ori     $6, $0, 1
t_beql:     beql    $4, $5, taken
            bltzal  $0, taken
t_bnel:     bnel    $4, $5, taken
            bltzal  $0, taken
t_blezl:    blezl   $4, taken
            bltzal  $0, taken
t_bgtzl:    bgtzl   $4, taken
            bltzal  $0, taken
t_bltzl:    bltzl   $4, taken
            bltzal  $0, taken
t_bgezl:    bgezl   $4, taken
            bltzal  $0, taken
t_bltzall:  bltzall $4, taken
            ori     $6, $0, 1
t_bgezall:  bgezall $4, taken
            ori     $6, $0, 1

# Jumps; $4 holds the target of the register forms.
t_j:        j       taken
            bltzal  $0, taken
t_jal:      jal     taken
            nop
t_jr:       jr      $4
            bltzal  $0, taken
t_jalr:     jalr    $6, $4
            nop
t_jalr0:    jalr    $0, $4
            nop
# The assembler refuses "jalr $4, $4" (rd = rs is undefined on other MIPS cores): spelled out.
t_jalrsame: .word   (4 << 21) | (4 << 11) | 9
            nop

# A jump in the delay slot of a taken branch: the jump runs its own delay slot and wins.
nested:     beq     $0, $0, taken
            j       nested_inner
            bltzal  $0, taken
            nop
nested_inner:
            nop

# Spins until the execution-state check ends the slice.
spin:       beq     $0, $0, spin
            nop

taken:
            nop

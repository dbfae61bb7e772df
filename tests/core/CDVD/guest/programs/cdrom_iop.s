# An IOP program that reads sectors through the legacy CD-ROM controller as a first-generation
# program does: Setloc, Setmode and ReadN, each answered through the interrupt register; then, per
# sector, a data request and DMA channel 3 into IOP RAM before the acknowledge lets the next
# sector come. Nothing takes the interrupt: the program polls for it.
        .set noreorder
        .set noat
        .text
        .globl start
start:
        # Channel 3 on in DPCR, its completion flag on in DICR.
        li      $t0, 0x1F8010F0
        lw      $t1, 0($t0)
        ori     $t1, $t1, 0x8000
        sw      $t1, 0($t0)
        lui     $t1, 0x0008
        sw      $t1, 4($t0)

        li      $t0, 0x1F801800
        # Setloc 00:02:20, sector 20.
        sb      $zero, 0($t0)
        sb      $zero, 2($t0)
        li      $t1, 0x02
        sb      $t1, 2($t0)
        li      $t1, 0x20
        sb      $t1, 2($t0)
        bal     command
        li      $t1, 0x02
        move    $s0, $v0
        bal     acknowledge
        nop

        # Setmode: double speed, the 2048 data bytes of each sector.
        sb      $zero, 0($t0)
        li      $t1, 0x80
        sb      $t1, 2($t0)
        bal     command
        li      $t1, 0x0E
        bal     acknowledge
        nop

        # ReadN.
        sb      $zero, 0($t0)
        bal     command
        li      $t1, 0x06
        move    $s1, $v0
        bal     acknowledge
        nop

        # Two sectors, to 0x40000 and 0x40800.
        li      $s5, 0x40000
        li      $s6, 2
sector: bal     wait
        nop
        move    $s2, $v0
        sb      $zero, 0($t0)
        li      $t1, 0x80
        sb      $t1, 3($t0)             # data request
        li      $t2, 0x1F8010B0
        sw      $s5, 0($t2)
        li      $t1, 0x00010200         # one block of 512 words
        sw      $t1, 4($t2)
        li      $t1, 0x11000000
        sw      $t1, 8($t2)
        bal     acknowledge
        nop
        addiu   $s6, $s6, -1
        bnez    $s6, sector
        addiu   $s5, $s5, 0x800

        li      $t2, 0x1F8010F4
        lw      $s3, 0($t2)
        .globl done
done:   b       done
        nop

# Writes the command in $t1 (bank 0 selected, its parameters written), then waits.
command:
        sb      $t1, 1($t0)
# Waits for an interrupt code; returns it in $v0.
wait:   li      $t1, 1
        sb      $t1, 0($t0)
1:      lbu     $v0, 3($t0)
        beqz    $v0, 1b
        nop
        jr      $ra
        andi    $v0, $v0, 7

acknowledge:
        li      $t1, 1
        sb      $t1, 0($t0)
        li      $t1, 7
        jr      $ra
        sb      $t1, 3($t0)

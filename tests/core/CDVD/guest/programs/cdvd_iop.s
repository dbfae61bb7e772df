# An IOP program that reads sectors as the console's disc driver does: DMA channel 3 set up to take
# the sectors into IOP RAM with its completion enabled, the read's parameters written to the drive,
# then the command; it waits until the drive is ready again and acknowledges the interrupt.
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

        # Channel 3: to 0x40000, three blocks of 512 words (three 2048-byte sectors), busy.
        li      $t0, 0x1F8010B0
        li      $t1, 0x40000
        sw      $t1, 0($t0)
        li      $t1, 0x00030200
        sw      $t1, 4($t0)
        li      $t1, 0x41000200
        sw      $t1, 8($t0)

        # CD read (0x06): sector 20, 3 sectors, default retries, spindle and 2048-byte format.
        li      $t0, 0x1F402000
        li      $t1, 20
        sb      $t1, 5($t0)
        sb      $zero, 5($t0)
        sb      $zero, 5($t0)
        sb      $zero, 5($t0)
        li      $t1, 3
        sb      $t1, 5($t0)
        sb      $zero, 5($t0)
        sb      $zero, 5($t0)
        sb      $zero, 5($t0)
        sb      $zero, 5($t0)
        sb      $zero, 5($t0)
        sb      $zero, 5($t0)
        li      $t1, 0x06
        sb      $t1, 4($t0)

        .globl wait
wait:   lbu     $t1, 5($t0)             # N-command status
        li      $t2, 0x4E
        bne     $t1, $t2, wait
        nop

        # The drive's status, then the interrupt's acknowledge.
        lbu     $s0, 0xA($t0)
        li      $t1, 0x02
        sb      $t1, 8($t0)
        # The position of the head (frames of its minute-second-frame address).
        lbu     $s1, 0xE($t0)
        # What is left of channel 3's blocks.
        li      $t0, 0x1F8010B0
        lw      $s2, 4($t0)
        .globl done
done:   b       done
        nop

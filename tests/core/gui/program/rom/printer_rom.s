# A ROM whose EE prints a counter without pause ("tick 0000" and on) to its character output port,
# while the IOP waits in a loop. Laid over the reset code of a synthetic BIOS image.
        .set noreorder
        .set noat
        .text
        .globl start
start:
        mfc0    $8, $15                 # PRId: implementation 0x2E on the EE, 0x00 on the IOP
        nop
        srl     $8, $8, 8
        bne     $8, $zero, ee_main
        nop
iop_wait:
        b       iop_wait
        nop

ee_main:
        lui     $a1, 0xB000
        ori     $a1, $a1, 0xF180        # the EE's character output port
        move    $s0, $zero
line:
        lui     $a0, %hi(tick)
        addiu   $a0, $a0, %lo(tick)
text:   lbu     $t0, 0($a0)
        beq     $t0, $zero, digits
        addiu   $a0, $a0, 1
        sb      $t0, 0($a1)
        b       text
        nop
# The counter's low 16 bits as four hexadecimal digits.
digits: addiu   $t1, $zero, 12
digit:  srlv    $t0, $s0, $t1
        andi    $t0, $t0, 0xF
        sltiu   $t2, $t0, 10
        bne     $t2, $zero, 1f
        addiu   $t0, $t0, 0x30
        addiu   $t0, $t0, 0x27          # 'a' - '0' - 10
1:      sb      $t0, 0($a1)
        bne     $t1, $zero, digit
        addiu   $t1, $t1, -4
        addiu   $t0, $zero, 0x0A
        sb      $t0, 0($a1)
        b       line
        addiu   $s0, $s0, 1

tick:   .asciz  "tick "

# Prints through the debugger system call: opens DECI2, formats a 64-bit value as hex into a
# DECI2 message and sends it, writes a text through the console call, closes DECI2 and ends on
# a "break". The tests return from each system-call exception to the next instruction.
    .set noreorder
    .set noat
    .set gp=64
    .text
    .globl start
start:
    li      $3, 0x7C
    li      $4, 1               # open
    la      $5, params
    syscall

    lui     $8, 0xFEDC          # $8 = 0xFEDCBA9876543210
    ori     $8, $8, 0xBA98
    dsll32  $8, $8, 0
    lui     $9, 0x7654
    ori     $9, $9, 0x3210
    dsll32  $9, $9, 0           # drop the sign extension of the low word
    dsrl32  $9, $9, 0
    or      $8, $8, $9
    la      $6, digits
    la      $7, hexchars
    li      $10, 60
hexloop:
    dsrlv   $11, $8, $10
    andi    $11, $11, 0xF
    daddu   $12, $7, $11
    lbu     $12, 0($12)
    sb      $12, 0($6)
    addiu   $6, $6, 1
    bne     $10, $0, hexloop
    addiu   $10, $10, -4

    la      $6, block
    li      $9, digits_end - message
    sw      $9, 4($6)           # length, header included
    li      $9, 1
    sw      $9, 12($6)          # request pending
    la      $9, message
    sw      $9, 16($6)
    li      $3, -0x7C
    li      $4, 3               # send
    la      $5, params
    syscall

    li      $3, 0x17C
    li      $4, 0x10            # console text
    la      $5, textptr
    syscall

    li      $3, 0x7C
    li      $4, 2               # close
    syscall
done:
    break

    .align  4
params:     .word   0, block, 0x12345678
block:      .word   0, 0, 0, 0, 0
message:    .space  12
            .ascii  "EE says "
digits:     .space  16
digits_end: .byte   0
hexchars:   .ascii  "0123456789ABCDEF"
    .align  2
textptr:    .word   console
console:    .asciz  "console text"

# The boot file of the machine's disc test: writes a line to the EE character output port from data
# in its own segment, clears a word of its zero-filled area, then ends in a loop.
        .set noreorder
        .set noat
        .text
        .globl start
start:
        lui     $4, 0xB000
        ori     $4, $4, 0xF180
        la      $5, text
next:   lbu     $6, 0($5)
        beq     $6, $0, out
        addiu   $5, $5, 1
        b       next
        sb      $6, 0($4)
out:    la      $5, cleared
        lw      $6, 0($5)
        addiu   $6, $6, 1
        sw      $6, 0($5)
        .globl done
done:   b       done
        nop

        .data
text:   .asciz  "game: running from its entry point\n"
        .align  4
        .globl  filler
filler: .space  3000, 0x5A              # the file spans two sectors
        .bss
        .align  4
        .globl  cleared
cleared:
        .space  64

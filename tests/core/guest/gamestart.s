# A BIOS that copies the game to its entry point at 0x00082008, as a console's loads the boot ELF,
# and runs to the OSDSYS entry at 0x00082000, whose two words enter the game by a branch, as a
# loader enters the program it loaded; the game spins.
    .set noreorder
    .text
    .globl start
start:
    la      $9, osdsys
    la      $10, game_end
    lui     $11, 0x0008
    ori     $11, $11, 0x2000
copy:
    lw      $12, 0($9)
    addiu   $9, $9, 4
    sw      $12, 0($11)
    bne     $9, $10, copy
    addiu   $11, $11, 4
    lui     $8, 0x0008
    ori     $8, $8, 0x2000
    jr      $8
    nop

osdsys:
    b       game
    nop

    .globl game
game:
    nop
spin:
    b       spin
    nop
    .globl game_end
game_end:

# A BIOS that runs to the OSDSYS entry at 0x00082000, and the game that the test's ELF loader copies
# to its entry point, where it spins.
    .set noreorder
    .text
    .globl start
start:
    lui     $8, 0x0008
    ori     $8, $8, 0x2000
    jr      $8
    nop

    .globl game
game:
    nop
spin:
    b       spin
    nop
    .globl game_end
game_end:

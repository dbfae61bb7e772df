# A loop for the savestate tests: it keeps changing registers of every width, memory and HI/LO,
# so a machine thawed in the middle has to carry all of them to end where a run-through ends.
    .set noreorder
    .set noat
    .set gp=64
    .text
    .globl start
start:
    lui     $8, 0x0020          # table at 0x00200000, 1024 doublewords, and a second after it
    li      $9, 0               # index
    li      $10, 1              # running value
    li      $13, 0x1234
loop:
    addu    $10, $10, $9
    sll     $11, $9, 3
    addu    $12, $8, $11
    lw      $14, 0($12)
    xor     $14, $14, $10
    sw      $14, 0($12)
    dsll32  $15, $10, 3
    daddu   $13, $13, $15
    mult    $10, $9
    mflo    $16
    xor     $13, $13, $16
    addiu   $9, $9, 1
    andi    $9, $9, 0x3FF
    sd      $13, 0x2000($12)
    b       loop
    addiu   $17, $17, 3

# Block ends of the EE recompiler: a chain of blocks that link to each other, and a loop that only
# waits for a word in memory.
    .set noreorder
    .set noat
    .text
    .globl start
start:

# Counts $2 up to $3. The code before the loop head is a block of its own that runs into the loop;
# the loop branches back to itself.
chain:
    addiu   $2, $0, 0
chain_loop:
    addiu   $2, $2, 1
    bne     $2, $3, chain_loop
    nop
    j       chain_done
    nop
chain_done:
    nop

# Waits for the word at $8 to become nonzero.
idle:
    lw      $2, 0($8)
    beq     $2, $0, idle
    nop

# Fetches from a page the tests map to a TLB-missing handler (the page after this one).
    .set noreorder
    .text
    .globl start
start:
# $4 points into the missing page: the jump's target fetch misses.
jump_miss:
    jr      $4
    nop

# The last word of the page: the branch's delay slot lies in the missing page.
    .org    0xFFC
delay_miss:
    beq     $0, $0, start

# COP2 snippets for the recompiled macro mode, each followed by a "break": control register writes
# and reads the shared snippets leave out, a status round trip, and macro code in the delay slot of
# a register jump. $4 and $5 are the test's operands.
        .set    noreorder
        .set    gp=64
        .include "snippets.inc"
        .text
        .globl  start
start:
        t ctc2_r,       ctc2 $4, $vi20
        t cfc2_q,       cfc2 $2, $vi22
status_round_trip:
        ctc2    $4, $vi16
        cfc2    $2, $vi16
        break
# The jump target is held in a host register across the delay slot.
jr_over_status:
        jr      $5
        ctc2    $4, $vi16
        break
jr_over_add:
        jr      $5
        vadd.xyzw $vf4, $vf1, $vf2
        break
jump_target:
        addiu   $3, $0, 1
        break
# The status a micro program at 0 left, read back once it ended.
call_then_cfc2:
        vcallms 0
        cfc2.i  $2, $vi16
        break
# The status and clip flags written before a call of the program at 0, read back once it ended.
flags_then_call:
        ctc2    $4, $vi16
        ctc2    $5, $vi18
        vcallms 0
        cfc2.i  $2, $vi16
        cfc2    $3, $vi18
        break
# The clip flag cleared between the programs at 0 and at 0x40, read back once the second ended.
clip_cleared_between_calls:
        vcallms 0
        ctc2.i  $0, $vi18
        vcallms 0x40
        cfc2.i  $2, $vi18
        break
# The status after a zero, a positive sum, the root of -4 and an add of Q, from a cleared flag.
status_gathers:
        ctc2    $0, $vi16
        vsub.xyzw $vf4, $vf1, $vf1
        vadd.xyzw $vf4, $vf1, $vf1
        vsqrt   $Q, $vf2x
        vaddq.x $vf4, $vf1, $Q
        cfc2    $2, $vi16
        break
# VI1 as the program at 0 left it.
call_then_vi1:
        vcallms 0
        cfc2.i  $2, $vi1
        break

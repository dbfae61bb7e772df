# COP2 snippets: macro-mode VU0 operations, one per label, each followed by a "break". Labels
# u_* hold operations of VU0's upper unit, l_* those of its lower unit: the test runs each word
# again as a VU0 micro program. The other labels drive the transfers, branches and calls.
        .set    noreorder
        .set    gp=64
        .include "snippets.inc"
        .text
        .globl  start
start:
        # SPECIAL1, upper operations
        t u_vaddx,      vaddx.xyzw $vf4, $vf1, $vf2x
        t u_vaddy,      vaddy.xz $vf4, $vf1, $vf2y
        t u_vsubz,      vsubz.yw $vf4, $vf1, $vf2z
        t u_vsubw,      vsubw.xyzw $vf4, $vf1, $vf3w
        t u_vmaddx,     vmaddx.xyzw $vf4, $vf1, $vf2x
        t u_vmaddw,     vmaddw.xy $vf4, $vf3, $vf2w
        t u_vmsuby,     vmsuby.xyzw $vf4, $vf1, $vf2y
        t u_vmsubz,     vmsubz.zw $vf4, $vf2, $vf3z
        t u_vmaxx,      vmaxx.xyzw $vf4, $vf1, $vf2x
        t u_vmaxw,      vmaxw.xz $vf4, $vf3, $vf1w
        t u_vminiy,     vminiy.xyzw $vf4, $vf1, $vf2y
        t u_vminiz,     vminiz.yw $vf4, $vf3, $vf2z
        t u_vmulx,      vmulx.xyzw $vf4, $vf1, $vf2x
        t u_vmulw,      vmulw.xyz $vf4, $vf3, $vf3w
        t u_vmulq,      vmulq.xyzw $vf4, $vf1, $Q
        t u_vmaxi,      vmaxi.xyzw $vf4, $vf1, $I
        t u_vmuli,      vmuli.xyzw $vf4, $vf3, $I
        t u_vminii,     vminii.xyzw $vf4, $vf1, $I
        t u_vaddq,      vaddq.xyzw $vf4, $vf1, $Q
        t u_vmaddq,     vmaddq.xyzw $vf4, $vf2, $Q
        t u_vaddi,      vaddi.xw $vf4, $vf1, $I
        t u_vmaddi,     vmaddi.xyzw $vf4, $vf3, $I
        t u_vsubq,      vsubq.xyzw $vf4, $vf1, $Q
        t u_vmsubq,     vmsubq.xyzw $vf4, $vf3, $Q
        t u_vsubi,      vsubi.xyzw $vf4, $vf2, $I
        t u_vmsubi,     vmsubi.yz $vf4, $vf1, $I
        t u_vadd,       vadd.xyzw $vf4, $vf1, $vf2
        t u_vadd_vf0,   vadd.xyzw $vf0, $vf1, $vf3
        t u_vadd_same,  vadd.xyzw $vf2, $vf2, $vf2
        t u_vmadd,      vmadd.xyzw $vf4, $vf1, $vf3
        t u_vmul,       vmul.xyzw $vf4, $vf3, $vf3
        t u_vmul_vf0,   vmul.xyzw $vf4, $vf0, $vf1
        t u_vmax,       vmax.xyzw $vf4, $vf1, $vf2
        t u_vsub,       vsub.xyzw $vf4, $vf1, $vf3
        t u_vmsub,      vmsub.xyw $vf4, $vf2, $vf3
        t u_vopmsub,    vopmsub.xyz $vf4, $vf1, $vf2
        t u_vmini,      vmini.xyzw $vf4, $vf1, $vf3
        # SPECIAL2, upper operations
        t u_vaddax,     vaddax.xyzw $ACC, $vf1, $vf2x
        t u_vsubay,     vsubay.xyzw $ACC, $vf3, $vf2y
        t u_vmaddaz,    vmaddaz.xyzw $ACC, $vf1, $vf3z
        t u_vmsubaw,    vmsubaw.xz $ACC, $vf2, $vf1w
        t u_vitof0,     vitof0.xyzw $vf4, $vf5
        t u_vitof4,     vitof4.xyzw $vf4, $vf5
        t u_vitof12,    vitof12.xy $vf4, $vf5
        t u_vitof15,    vitof15.xyzw $vf4, $vf5
        t u_vftoi0,     vftoi0.xyzw $vf4, $vf1
        t u_vftoi4,     vftoi4.xyzw $vf4, $vf3
        t u_vftoi12,    vftoi12.zw $vf4, $vf1
        t u_vftoi15,    vftoi15.xyzw $vf4, $vf3
        t u_vmulax,     vmulax.xyzw $ACC, $vf1, $vf2x
        t u_vmulaq,     vmulaq.xyzw $ACC, $vf3, $Q
        t u_vabs,       vabs.xyzw $vf4, $vf1
        t u_vmulai,     vmulai.xyzw $ACC, $vf1, $I
        t u_vclipw,     vclipw.xyz $vf1, $vf2w
        t u_vaddaq,     vaddaq.xyzw $ACC, $vf1, $Q
        t u_vmaddaq,    vmaddaq.xyzw $ACC, $vf3, $Q
        t u_vaddai,     vaddai.xyzw $ACC, $vf2, $I
        t u_vmaddai,    vmaddai.xy $ACC, $vf1, $I
        t u_vsubaq,     vsubaq.xyzw $ACC, $vf2, $Q
        t u_vmsubaq,    vmsubaq.xyzw $ACC, $vf1, $Q
        t u_vsubai,     vsubai.xyzw $ACC, $vf3, $I
        t u_vmsubai,    vmsubai.xyzw $ACC, $vf1, $I
        t u_vadda,      vadda.xyzw $ACC, $vf1, $vf2
        t u_vmadda,     vmadda.xyzw $ACC, $vf3, $vf1
        t u_vmula,      vmula.xyzw $ACC, $vf1, $vf3
        t u_vsuba,      vsuba.xyzw $ACC, $vf2, $vf3
        t u_vmsuba,     vmsuba.xyzw $ACC, $vf1, $vf2
        t u_vopmula,    vopmula.xyz $ACC, $vf1, $vf3
        t u_vnop,       vnop
        # SPECIAL1, lower operations
        t l_viadd,      viadd $vi4, $vi1, $vi2
        t l_visub,      visub $vi4, $vi1, $vi3
        t l_viaddi,     viaddi $vi4, $vi2, -7
        t l_viand,      viand $vi4, $vi2, $vi3
        t l_vior,       vior $vi4, $vi1, $vi3
        # SPECIAL2, lower operations
        t l_vmove,      vmove.xzw $vf4, $vf1
        t l_vmr32,      vmr32.xyzw $vf4, $vf3
        t l_vlqi,       vlqi.xyzw $vf4, ($vi1++)
        t l_vsqi,       vsqi.xyw $vf3, ($vi2++)
        t l_vlqd,       vlqd.yz $vf4, (--$vi1)
        t l_vsqd,       vsqd.xyzw $vf1, (--$vi2)
        t l_vdiv,       vdiv $Q, $vf1x, $vf2y
        t l_vdiv_zero,  vdiv $Q, $vf3z, $vf5y
        t l_vsqrt,      vsqrt $Q, $vf3w
        t l_vsqrt_neg,  vsqrt $Q, $vf1y
        t l_vrsqrt,     vrsqrt $Q, $vf1x, $vf3z
        t l_vrsqrt_zero, vrsqrt $Q, $vf2x, $vf5y
        t l_vwaitq,     vwaitq
        t l_vmtir,      vmtir $vi4, $vf5y
        t l_vmfir,      vmfir.xyzw $vf4, $vi3
        t l_vilwr,      vilwr.z $vi4, ($vi1)
        t l_viswr,      viswr.y $vi3, ($vi2)
        t l_vrnext,     vrnext.xyzw $vf4, $R
        t l_vrget,      vrget.xw $vf4, $R
        t l_vrinit,     vrinit $R, $vf1z
        t l_vrxor,      vrxor $R, $vf3x

        # Transfers; $4 and $5 are the test's operands.
        t qmtc2,        qmtc2 $4, $vf6
        t qmtc2_vf0,    qmtc2 $4, $vf0
        t qmfc2,        qmfc2 $2, $vf6
        t qmfc2_i,      qmfc2.i $2, $vf6
        t qmfc2_zero,   qmfc2 $0, $vf6
        t cfc2_vi5,     cfc2 $2, $vi5
        t cfc2_stat,    cfc2 $2, $vi16
        t cfc2_i,       cfc2.i $2, $vi1
        t ctc2_vi0,     ctc2 $4, $vi0
        t ctc2_vi5,     ctc2 $4, $vi5
        t ctc2_vi16,    ctc2 $4, $vi16
        t ctc2_vi17,    ctc2 $4, $vi17
        t ctc2_vi22,    ctc2 $4, $vi22
        t ctc2_vi26,    ctc2 $4, $vi26
        t ctc2_vi27,    ctc2 $4, $vi27
        t ctc2_vi29,    ctc2 $4, $vi29
        t ctc2_fbrst,   ctc2 $4, $vi28
        t ctc2_cmsar1,  ctc2 $4, $vi31
        t ctc2_i,       ctc2.i $4, $vi3
        t lqc2,         lqc2 $vf6, 8($4)
        t lqc2_vf0,     lqc2 $vf0, 0($4)
        t sqc2,         sqc2 $vf6, -4($4)
        t sqc2_vf0,     sqc2 $vf0, 16($4)

        # The condition is VU1's running bit.
        br bc2f,        bc2f
        br bc2t,        bc2t
        br bc2fl,       bc2fl
        br bc2tl,       bc2tl

        # Micro programs started from the EE.
        t vcallms0,     vcallms 0
        t vcallms80,    vcallms 0x80
        t vcallmsr,     vcallmsr $vi27

        # Macro results read back at once by the next EE instruction.
div_mulq:
        vdiv    $Q, $vf1x, $vf2x
        vmulq.xyzw $vf4, $vf3, $Q
        break
sqrt_read:
        vsqrt   $Q, $vf1x
        cfc2    $2, $vi16
        cfc2    $3, $vi22
        break
two_adds:
        vadd.xyzw $vf4, $vf1, $vf2
        vsub.xyzw $vf4, $vf1, $vf1
        cfc2    $2, $vi16
        break
ctc2_then_add:
        ctc2    $4, $vi16
        vadd.x  $vf4, $vf1, $vf2
        cfc2    $2, $vi16
        break
ctc2_then_div:
        ctc2    $4, $vi16
        vdiv    $Q, $vf1x, $vf2x
        cfc2    $2, $vi16
        break
# An interlocked transfer in a delay slot; the branch target sets $3.
qmfc2_i_slot:
        beq     $0, $0, 1f
        qmfc2.i $2, $vf6
        break
1:      addiu   $3, $0, 1
        break

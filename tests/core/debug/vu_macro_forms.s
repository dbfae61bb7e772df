# COP2 macro forms of every VU upper opcode and of the lower opcodes that have one; the low 25
# bits of each word are the micro instruction half.
    .text
    vaddx.x $vf2, $vf3, $vf7x
    vaddy.y $vf3, $vf6, $vf14y
    vaddz.z $vf4, $vf9, $vf21z
    vaddw.w $vf5, $vf12, $vf28w
    vsubx.xz $vf6, $vf15, $vf3x
    vsuby.yw $vf7, $vf18, $vf10y
    vsubz.xyz $vf8, $vf21, $vf17z
    vsubw.xyzw $vf9, $vf24, $vf24w
    vmaddx.x $vf10, $vf27, $vf31x
    vmaddy.y $vf11, $vf30, $vf6y
    vmaddz.z $vf12, $vf1, $vf13z
    vmaddw.w $vf13, $vf4, $vf20w
    vmsubx.xz $vf14, $vf7, $vf27x
    vmsuby.yw $vf15, $vf10, $vf2y
    vmsubz.xyz $vf16, $vf13, $vf9z
    vmsubw.xyzw $vf17, $vf16, $vf16w
    vmaxx.x $vf18, $vf19, $vf23x
    vmaxy.y $vf19, $vf22, $vf30y
    vmaxz.z $vf20, $vf25, $vf5z
    vmaxw.w $vf21, $vf28, $vf12w
    vminix.xz $vf22, $vf31, $vf19x
    vminiy.yw $vf23, $vf2, $vf26y
    vminiz.xyz $vf24, $vf5, $vf1z
    vminiw.xyzw $vf25, $vf8, $vf8w
    vmulx.x $vf26, $vf11, $vf15x
    vmuly.y $vf27, $vf14, $vf22y
    vmulz.z $vf28, $vf17, $vf29z
    vmulw.w $vf29, $vf20, $vf4w
    vmulq.xz $vf30, $vf17, $Q
    vmuli.yw $vf31, $vf22, $I
    vaddq.xyz $vf1, $vf27, $Q
    vaddi.xyzw $vf2, $vf0, $I
    vmaddq.x $vf3, $vf5, $Q
    vmaddi.y $vf4, $vf10, $I
    vsubq.z $vf5, $vf15, $Q
    vsubi.w $vf6, $vf20, $I
    vmsubq.xz $vf7, $vf25, $Q
    vmsubi.yw $vf8, $vf30, $I
    vmaxi.xyz $vf9, $vf3, $I
    vminii.xyzw $vf10, $vf8, $I
    vadd.x $vf11, $vf13, $vf3
    vmadd.y $vf12, $vf18, $vf14
    vmul.z $vf13, $vf23, $vf25
    vmax.w $vf14, $vf28, $vf4
    vsub.xz $vf15, $vf1, $vf15
    vmsub.yw $vf16, $vf6, $vf26
    vopmsub.xyz $vf17, $vf11, $vf5
    vmini.xyzw $vf18, $vf16, $vf16
    vaddax.x $ACC, $vf19, $vf23x
    vadday.y $ACC, $vf22, $vf30y
    vaddaz.z $ACC, $vf25, $vf5z
    vaddaw.w $ACC, $vf28, $vf12w
    vsubax.xz $ACC, $vf31, $vf19x
    vsubay.yw $ACC, $vf2, $vf26y
    vsubaz.xyz $ACC, $vf5, $vf1z
    vsubaw.xyzw $ACC, $vf8, $vf8w
    vmaddax.x $ACC, $vf11, $vf15x
    vmadday.y $ACC, $vf14, $vf22y
    vmaddaz.z $ACC, $vf17, $vf29z
    vmaddaw.w $ACC, $vf20, $vf4w
    vmsubax.xz $ACC, $vf23, $vf11x
    vmsubay.yw $ACC, $vf26, $vf18y
    vmsubaz.xyz $ACC, $vf29, $vf25z
    vmsubaw.xyzw $ACC, $vf0, $vf0w
    vmulax.x $ACC, $vf3, $vf7x
    vmulay.y $ACC, $vf6, $vf14y
    vmulaz.z $ACC, $vf9, $vf21z
    vmulaw.w $ACC, $vf12, $vf28w
    vitof0.xz $vf8, $vf25
    vitof4.yw $vf9, $vf30
    vitof12.xyz $vf10, $vf3
    vitof15.xyzw $vf11, $vf8
    vftoi0.x $vf12, $vf13
    vftoi4.y $vf13, $vf18
    vftoi12.z $vf14, $vf23
    vftoi15.w $vf15, $vf28
    vabs.xz $vf16, $vf1
    vmulaq.yw $ACC, $vf6, $Q
    vmulai.xyz $ACC, $vf11, $I
    vaddaq.xyzw $ACC, $vf16, $Q
    vaddai.x $ACC, $vf21, $I
    vmaddaq.y $ACC, $vf26, $Q
    vmaddai.z $ACC, $vf31, $I
    vsubaq.w $ACC, $vf4, $Q
    vsubai.xz $ACC, $vf9, $I
    vmsubaq.yw $ACC, $vf14, $Q
    vmsubai.xyz $ACC, $vf19, $I
    vadda.xyzw $ACC, $vf24, $vf8
    vmadda.x $ACC, $vf29, $vf19
    vmula.y $ACC, $vf2, $vf30
    vsuba.z $ACC, $vf7, $vf9
    vmsuba.w $ACC, $vf12, $vf20
    vopmula.xyz $ACC, $vf7, $vf9
    vclipw.xyz $vf4, $vf5w
    vnop
# Lower forms
    viadd $vi1, $vi12, $vi4
    visub $vi1, $vi13, $vi7
    viand $vi1, $vi14, $vi10
    vior $vi1, $vi15, $vi13
    viaddi $vi1, $vi2, -3
    viaddi $vi15, $vi0, 15
    vmove.xyzw $vf1, $vf2
    vmove.x $vf0, $vf0
    vmr32.zw $vf3, $vf4
    vlqi.xyzw $vf1, ($vi2++)
    vsqi.xy $vf5, ($vi6++)
    vlqd.z $vf7, (--$vi8)
    vsqd.w $vf9, (--$vi10)
    vdiv $Q, $vf1x, $vf2y
    vsqrt $Q, $vf2z
    vrsqrt $Q, $vf3w, $vf4x
    vwaitq
    vmtir $vi1, $vf2y
    vmfir.x $vf1, $vi2
    vilwr.y $vi3, ($vi4)
    viswr.z $vi5, ($vi6)
    vrnext.xyzw $vf1, $R
    vrget.xz $vf2, $R
    vrinit $R, $vf3w
    vrxor $R, $vf4z

# One parallel instruction per snippet, each followed by a "break". Tests preset all 128 bits of
# $4 (rs) and $5 (rt), HI, LO and SA, run a snippet up to the exception vector and read $2 (rd),
# HI and LO.
    .set noreorder
    .set noat
    .text
    .globl start
start:

    .include "snippets.inc"

# Lane arithmetic, compares, logic, moves and shifts, in the order of the test tables.
    t t_paddw        paddw    $2, $4, $5
    t t_psubw        psubw    $2, $4, $5
    t t_paddsw       paddsw   $2, $4, $5
    t t_psubsw       psubsw   $2, $4, $5
    t t_padduw       padduw   $2, $4, $5
    t t_psubuw       psubuw   $2, $4, $5
    t t_pcgtw        pcgtw    $2, $4, $5
    t t_pceqw        pceqw    $2, $4, $5
    t t_pmaxw        pmaxw    $2, $4, $5
    t t_pminw        pminw    $2, $4, $5
    t t_pabsw        pabsw    $2, $5
    t t_paddh        paddh    $2, $4, $5
    t t_psubh        psubh    $2, $4, $5
    t t_paddsh       paddsh   $2, $4, $5
    t t_psubsh       psubsh   $2, $4, $5
    t t_padduh       padduh   $2, $4, $5
    t t_psubuh       psubuh   $2, $4, $5
    t t_pcgth        pcgth    $2, $4, $5
    t t_pceqh        pceqh    $2, $4, $5
    t t_pmaxh        pmaxh    $2, $4, $5
    t t_pminh        pminh    $2, $4, $5
    t t_pabsh        pabsh    $2, $5
    t t_paddb        paddb    $2, $4, $5
    t t_psubb        psubb    $2, $4, $5
    t t_paddsb       paddsb   $2, $4, $5
    t t_psubsb       psubsb   $2, $4, $5
    t t_paddub       paddub   $2, $4, $5
    t t_psubub       psubub   $2, $4, $5
    t t_pcgtb        pcgtb    $2, $4, $5
    t t_pceqb        pceqb    $2, $4, $5
    t t_padsbh       padsbh   $2, $4, $5
    t t_pextlw       pextlw   $2, $4, $5
    t t_pextuw       pextuw   $2, $4, $5
    t t_pextlh       pextlh   $2, $4, $5
    t t_pextuh       pextuh   $2, $4, $5
    t t_pextlb       pextlb   $2, $4, $5
    t t_pextub       pextub   $2, $4, $5
    t t_ppacw        ppacw    $2, $4, $5
    t t_ppach        ppach    $2, $4, $5
    t t_ppacb        ppacb    $2, $4, $5
    t t_pinth        pinth    $2, $4, $5
    t t_pinteh       pinteh   $2, $4, $5
    t t_pcpyld       pcpyld   $2, $4, $5
    t t_pcpyud       pcpyud   $2, $4, $5
    t t_pcpyh        pcpyh    $2, $5
    t t_pexch        pexch    $2, $5
    t t_pexcw        pexcw    $2, $5
    t t_pexeh        pexeh    $2, $5
    t t_pexew        pexew    $2, $5
    t t_prevh        prevh    $2, $5
    t t_prot3w       prot3w   $2, $5
    t t_pand         pand     $2, $4, $5
    t t_por          por      $2, $4, $5
    t t_pxor         pxor     $2, $4, $5
    t t_pnor         pnor     $2, $4, $5
    t t_pext5        pext5    $2, $5
    t t_ppac5        ppac5    $2, $5
    t t_psllh_1      psllh    $2, $5, 1
    t t_psllh_17     psllh    $2, $5, 17
    t t_psrlh_15     psrlh    $2, $5, 15
    t t_psrlh_4      psrlh    $2, $5, 4
    t t_psrah_15     psrah    $2, $5, 15
    t t_psrah_4      psrah    $2, $5, 4
    t t_psllw_31     psllw    $2, $5, 31
    t t_psllw_0      psllw    $2, $5, 0
    t t_psrlw_1      psrlw    $2, $5, 1
    t t_psrlw_31     psrlw    $2, $5, 31
    t t_psraw_31     psraw    $2, $5, 31
    t t_psraw_4      psraw    $2, $5, 4
    t t_psllvw       psllvw   $2, $5, $4
    t t_psrlvw       psrlvw   $2, $5, $4
    t t_psravw       psravw   $2, $5, $4
    t t_plzcw        plzcw    $2, $4
    t t_qfsrv        qfsrv    $2, $4, $5

# The word and halfword multiply and divide family.
    t t_pmultw       pmultw   $2, $4, $5
    t t_pmultuw      pmultuw  $2, $4, $5
    t t_pmaddw       pmaddw   $2, $4, $5
    t t_pmadduw      pmadduw  $2, $4, $5
    t t_pmsubw       pmsubw   $2, $4, $5
    t t_pmulth       pmulth   $2, $4, $5
    t t_pmaddh       pmaddh   $2, $4, $5
    t t_pmsubh       pmsubh   $2, $4, $5
    t t_phmadh       phmadh   $2, $4, $5
    t t_phmsbh       phmsbh   $2, $4, $5
    t t_pdivw        pdivw    $4, $5
    t t_pdivuw       pdivuw   $4, $5
    t t_pdivbw       pdivbw   $4, $5

# HI and LO transfers; formats 5 and 31 of PMFHL and 1 of PMTHL have no assembler spelling.
    t t_pmfhi        pmfhi    $2
    t t_pmflo        pmflo    $2
    t t_pmthi        pmthi    $4
    t t_pmtlo        pmtlo    $4
    t t_pmfhl_0      pmfhl.lw  $2
    t t_pmfhl_1      pmfhl.uw  $2
    t t_pmfhl_2      pmfhl.slw $2
    t t_pmfhl_3      pmfhl.lh  $2
    t t_pmfhl_4      pmfhl.sh  $2
    t t_pmfhl_5      .word 0x70001170
    t t_pmfhl_31     .word 0x700017F0
    t t_pmthl_0      pmthl.lw  $4
    t t_pmthl_1      .word 0x70800071

# GPR 0 as the destination, and a destination that is also a source.
    t t_paddw0       paddw    $0, $4, $5
    t t_pmulth0      pmulth   $0, $4, $5
    t t_pmaddw0      pmaddw   $0, $4, $5
    t t_phmsbh0      phmsbh   $0, $4, $5
    t t_pmfhl0       pmfhl.lw $0
    t t_pextlw_rt    pextlw   $5, $4, $5
    t t_pextlw_rs    pextlw   $4, $4, $5
    t t_qfsrv_rt     qfsrv    $5, $4, $5
    t t_pmaddw_rs    pmaddw   $4, $4, $5

# SA as the shift-amount instructions leave it.
t_qfsrv_mtsab:
    mtsab   $0, 8
    qfsrv   $2, $4, $5
    break
t_qfsrv_mtsa:
    mtsa    $0
    qfsrv   $2, $4, $5
    break

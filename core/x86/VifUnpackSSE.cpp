// SSE code for the VIF unpack: one generator for the fixed one-element routines and one for the
// whole-command routines of the unpack cache. Every routine takes the destination in ECX and the
// source in EDX and changes only those and XMM0-XMM7.

#include "x86/VifUnpackSSE.h"

#include <algorithm>
#include <cstring>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"
#include "VIF/VifUnpack.h"
#include "VIF/VifUnpackInternal.h"
#include "x86/microVU/MicroVuRegAlloc.h"
#include "x86emitter.h"

// Indexed by [usn][mask][format][cycle]. nVifBuildFixedTable fills it and leaves null for a format
// whose element size is zero, so a caller must not call such an entry.
VifUnpackRoutine nVifFixedTable[2][2][16][4] = {};

namespace
{
// Lane i set (all ones) where bit i of the index is set.
struct alignas(16) LaneMasks
{
    // Used as a memory operand of PAND, which faults on an address that is not 16-byte aligned.
    // Example: index 5 (binary 0101) sets lanes x and z and clears y and w.
    u32 lanes[16][4];
};
constexpr LaneMasks makeLaneMasks()
{
    LaneMasks m{};
    for (int i = 0; i < 16; ++i)
        for (int f = 0; f < 4; ++f)
            m.lanes[i][f] = (i >> f) & 1 ? 0xFFFFFFFF : 0;
    return m;
}
constexpr LaneMasks laneMasks = makeLaneMasks();

// V4-5: each lane's 5-bit field moved to bits 11-15 (bit 15 for W) by a 16-bit multiply, then
// masked and brought down to bits 3-7 (bit 7).
alignas(16) constexpr u16 v45Multipliers[8] = {1 << 11, 0, 1 << 6, 0, 1 << 1, 0, 1, 0};
alignas(16) constexpr u32 v45Fields[4] = {0xF800, 0xF800, 0xF800, 0x8000};

// The array is aligned and sized to whole host pages, so changing its protection touches no
// neighbouring data. The 2 * 2 * 4 * 16 = 256 table slots leave an average of 64 bytes for a
// routine.
constexpr u32 FixedPageSize = 0x4000;
alignas(FixedPageSize) u8 fixedPage[FixedPageSize];

// Decodes one element into four 32-bit lanes of destReg (xUnpack) and then stores it (xStoreDest).
// A derived class decides through IsPlainWrite whether the vector goes out unchanged or through
// its own xMaskedWrite. The offsets and the register choice are plain state that the derived class
// may move between elements.
class VifUnpackSSE_Base
{
public:
    bool usn = false;
    bool doMask = false;
    bool sse41 = false;
    s32 dstOffset = 0; // destination: ECX + dstOffset
    s32 srcOffset = 0; // source: EDX + srcOffset
    xRegXmm workReg{1};
    xRegXmm destReg{0};

    virtual ~VifUnpackSSE_Base() = default;

    // format is the low four bits of the unpack type. 3, 7 and 11 have no case here and end in the
    // failure branch.
    void xUnpack(u32 format)
    {
        switch (format)
        {
            case 0:
                xUnpackS32();
                break;
            case 1:
                xUnpackS16();
                break;
            case 2:
                xUnpackS8();
                break;
            case 4:
                xUnpackV2_32();
                break;
            case 5:
                xUnpackV2_16();
                break;
            case 6:
                xUnpackV2_8();
                break;
            case 8:
                xUnpackV3_32();
                break;
            case 9:
                xUnpackV3_16();
                break;
            case 10:
                xUnpackV3_8();
                break;
            case 12:
                xUnpackV4_32();
                break;
            case 13:
                xUnpackV4_16();
                break;
            case 14:
                xUnpackV4_8();
                break;
            case 15:
                xUnpackV4_5();
                break;
            default:
                pxFail(wxString::Format(L"Vpu/Vif - Invalid Unpack! [%d]", int(format)).wc_str());
                break;
        }
    }

    virtual bool IsPlainWrite() const = 0;

    void xStoreDest()
    {
        if (IsPlainWrite())
            xMOVUPS.EmitStore(dest(), destReg);
        else
            xMaskedWrite();
    }

    virtual void xMaskedWrite() = 0;

    // The value to widen sits in the top bits of each lane, so the kind of shift decides the
    // extension: 0x80000000 shifted by 24 gives 0x00000080 when usn is set and 0xFFFFFF80
    // otherwise.
    void xShiftRight(const xRegXmm& r, int n) const
    {
        if (usn)
            xPSRL.D.EmitXmmImm(r, n);
        else
            xPSRA.D.EmitXmmImm(r, n);
    }
    void xWiden8(const xRegXmm& r) const { (usn ? xPMOVZX : xPMOVSX).EmitBD(r, source()); }
    void xWiden16(const xRegXmm& r) const { (usn ? xPMOVZX : xPMOVSX).EmitWD(r, source()); }

protected:
    xMemOperand source() const { return xPtr[edx.AddDisp(srcOffset)]; }
    xMemOperand dest() const { return xPtr[ecx.AddDisp(dstOffset)]; }

    // The 8-bit components of the first four bytes of the source, each widened to 32 bits.
    void xBytesToLanes(const xRegXmm& r) const
    {
        if (sse41)
            xWiden8(r);
        else
        {
            // Interleaving the register with itself twice fills each lane with four copies of its
            // byte, and the shift keeps the top one with its extension. A byte 0x80 becomes
            // 0x8080, then 0x80808080, then 0xFFFFFF80 signed or 0x00000080 unsigned.
            xMOVSS_Xmm_M32_Impl(r, source());
            xPUNPCK.LBW.EmitRegReg(r, r);
            xPUNPCK.LWD.EmitRegReg(r, r);
            xShiftRight(r, 24);
        }
    }
    // The first four (fourWords) or two 16-bit components of the source, each widened to 32 bits.
    void xWordsToLanes(const xRegXmm& r, bool fourWords) const
    {
        // The SSE4.1 form loads eight bytes whatever fourWords says. The two-component callers
        // shuffle the upper lanes away afterwards.
        if (sse41)
            xWiden16(r);
        else
        {
            if (fourWords)
                xMOVQ_Xmm_M64_Impl(r, source());
            else
                xMOVSS_Xmm_M32_Impl(r, source());
            // Each word ends up in both halves of its lane and the shift drops the lower copy:
            // 0x8001 becomes 0x80018001, then 0xFFFF8001 signed or 0x00008001 unsigned.
            xPUNPCK.LWD.EmitRegReg(r, r);
            xShiftRight(r, 16);
        }
    }

    void xUnpackS32()
    {
        xMOVSS_Xmm_M32_Impl(workReg, source());
        xPSHUF.D.EmitRegRegImm8(destReg, workReg, 0x00);
    }
    void xUnpackS16()
    {
        xWordsToLanes(workReg, false);
        xPSHUF.D.EmitRegRegImm8(destReg, workReg, 0x00);
    }
    void xUnpackS8()
    {
        xBytesToLanes(workReg);
        xPSHUF.D.EmitRegRegImm8(destReg, workReg, 0x00);
    }
    void xUnpackV2_32()
    {
        xMOVQ_Xmm_M64_Impl(destReg, source());
        // Z and W repeat X and Y. The 16- and 8-bit forms get the same result from shuffle 0x44,
        // which selects lanes 0, 1, 0, 1.
        xPUNPCK.LQDQ.EmitRegReg(destReg, destReg);
    }
    void xUnpackV2_16()
    {
        xWordsToLanes(destReg, false);
        xPSHUF.D.EmitRegRegImm8(destReg, destReg, 0x44);
    }
    void xUnpackV2_8()
    {
        xBytesToLanes(destReg);
        xPSHUF.D.EmitRegRegImm8(destReg, destReg, 0x44);
    }
    // W is the first component of the next element.
    void xUnpackV3_32() { xMOVUPS.EmitLoad(destReg, source()); }
    // The four-component load also suits three components: lanes x, y and z are the element, and w
    // takes whatever follows it in the source.
    void xUnpackV3_16() { xUnpackV4_16(); }
    void xUnpackV3_8() { xUnpackV4_8(); }
    void xUnpackV4_32() { xMOVUPS.EmitLoad(destReg, source()); }
    void xUnpackV4_16() { xWordsToLanes(destReg, true); }
    void xUnpackV4_8() { xBytesToLanes(destReg); }
    void xUnpackV4_5()
    {
        // Four bytes are loaded but only the low 16 bits count, since the multipliers of the odd
        // words are 0. Example: 0x7FFF gives 0xF800 in x, y and z after the multiply and mask, and
        // 0 in w, so the result is 0xF8, 0xF8, 0xF8, 0. usn plays no part.
        xMOVSS_Xmm_M32_Impl(destReg, source());
        xPSHUF.D.EmitRegRegImm8(destReg, destReg, 0x00);
        xPMUL.LW.EmitRegMem(destReg, xPtr[v45Multipliers]);
        xPAND.EmitRegMem(destReg, xPtr[v45Fields]);
        xPSRL.D.EmitXmmImm(destReg, 8);
    }

    // dst takes src's lanes selected by the 4-bit lane mask (bit 0 lane x); src is kept, through
    // workReg where the blend's shuffle form would change it.
    void xBlendLanes(const xRegXmm& dst, const xRegXmm& src, u32 lanes) const
    {
        // The blend helper takes lane x in bit 3 and w in bit 0, the reverse of the lane sets
        // here, so the four bits are mirrored: lanes 3 (x and y) becomes 12.
        const int xyzw = int((lanes & 1) << 3 | (lanes & 2) << 1 | (lanes & 4) >> 1 | (lanes & 8) >> 3);
        const bool changesSource =
            xyzw == 1 || xyzw == 2 || xyzw == 4 || xyzw == 7 || xyzw == 13 || xyzw == 14;
        // workReg is overwritten here, so it must hold nothing live and must be neither dst nor
        // src. That holds for the masked writes, which run with the default pair XMM0 and XMM1.
        if (!sse41 && changesSource)
        {
            xMOVAPS.EmitRegReg(workReg, src);
            mVUblendXYZW(dst.id, workReg.id, xyzw, false, false);
        }
        else
            mVUblendXYZW(dst.id, src.id, xyzw, false, sse41);
    }
};

// One element for the interpreted MODE 0 unpack; masked through vifWriteMasks' row for its cycle.
class VifUnpackSSE_Fixed final : public VifUnpackSSE_Base
{
public:
    // Selects the row of four lane masks, starting at 4 * cycle, in each of the vifWriteMasks
    // arrays.
    u32 cycle = 0;

    bool IsPlainWrite() const override { return !doMask; }

    void xMaskedWrite() override
    {
        // The result is (data & keepData) | fill | (old & keepDest). The routine reads the masks
        // from memory when it runs, so it follows the current contents of vifWriteMasks and need
        // not be generated again when they change.
        const xRegXmm old{7};
        xMOVUPS.EmitLoad(old, dest());
        xPAND.EmitRegMem(destReg, xPtr[&vifWriteMasks.keepData[4 * cycle]]);
        xPAND.EmitRegMem(old, xPtr[&vifWriteMasks.keepDest[4 * cycle]]);
        xPOR.EmitRegMem(destReg, xPtr[&vifWriteMasks.fill[4 * cycle]]);
        xPOR.EmitRegReg(destReg, old);
        xMOVUPS.EmitStore(dest(), destReg);
    }
};

// Lane sets of one MASK byte (two bits per lane x, y, z, w).
struct MaskLanes
{
    u32 data = 0, row = 0, col = 0, keep = 0;
};
// Every lane lands in exactly one set. Example: 0xE4 holds the codes 0, 1, 2, 3 from x to w, which
// gives data = 1, row = 2, col = 4 and keep = 8.
MaskLanes maskLanes(u32 maskByte)
{
    MaskLanes l;
    for (u32 f = 0; f < 4; ++f)
    {
        const u32 bit = 1u << f;
        switch ((maskByte >> (2 * f)) & 3)
        {
            case 0:
                l.data |= bit;
                break;
            case 1:
                l.row |= bit;
                break;
            case 2:
                l.col |= bit;
                break;
            default:
                l.keep |= bit;
                break;
        }
    }
    return l;
}

// Looks at all 16 lane codes, including those of cycles the command may never reach. A register
// may therefore be loaded without need, but never left unloaded when a write uses it.
bool maskHasLaneCode(u32 mask, u32 code)
{
    for (int i = 0; i < 16; ++i)
        if (((mask >> (2 * i)) & 3) == code)
            return true;
    return false;
}

// A whole UNPACK, unrolled. XMM6 holds ROW, XMM2-XMM5 COL 0-3 broadcast, XMM7 the old destination
// of a masked write.
class VifUnpackSSE_Block final : public VifUnpackSSE_Base
{
public:
    VifUnpackSSE_Block(int idx, const VifUnpackKey& key)
        : m_unit(vifUnpackUnit(idx)), m_key(key), m_isFill(key.cl < key.wl), m_doMode(key.mode)
    {
        // Bit 5 of the type selects zero extension, bit 4 the write mask, and the low four bits
        // are the format that Compile reads.
        usn = (key.upkType >> 5) & 1;
        doMask = (key.upkType >> 4) & 1;
        sse41 = key.hostSse41;
    }

    // Reads the current doMask and m_doMode, not the key. Compile changes both around a fill cycle
    // to send that vector through xMaskedWrite.
    bool IsPlainWrite() const override { return !m_doMode && !doMask; }

    void xMaskedWrite() override
    {
        const xRegXmm row{6}, old{7};
        MaskLanes lanes;
        // Cycles past the fourth share the last mask byte and the last column: cycle 5 uses mask
        // bits 24-31 and XMM5. Without a mask all four lanes are data, and only the MODE addition
        // below has work to do.
        if (doMask)
            lanes = maskLanes((m_key.mask >> (8 * std::min<u32>(m_cycle, 3))) & 0xFF);
        else
            lanes.data = 0xF;
        if (lanes.keep)
            xMOVUPS.EmitLoad(old, dest());
        xBlendLanes(destReg, row, lanes.row);
        xBlendLanes(destReg, xRegsXmm[2 + std::min<u32>(m_cycle, 3)], lanes.col);
        xBlendLanes(destReg, old, lanes.keep);
        // The addition comes after the blends and touches data lanes only, so lanes replaced by
        // ROW, COL or the old destination keep that value. For a partial set ROW is first masked
        // to zero in the other lanes. In mode 2 the sums then become the new ROW in those same
        // lanes, ready for the next vector.
        if (m_doMode && lanes.data)
        {
            if (lanes.data == 0xF)
                xPackedAdd.D.EmitRegReg(destReg, row);
            else
            {
                xMOVAPS.EmitRegReg(workReg, row);
                xPAND.EmitRegMem(workReg, xPtr[laneMasks.lanes[lanes.data]]);
                xPackedAdd.D.EmitRegReg(destReg, workReg);
            }
            if (m_doMode == 2)
                xBlendLanes(row, destReg, lanes.data);
        }
        xMOVUPS.EmitStore(dest(), destReg);
    }

    void Compile()
    {
        const u32 format = m_key.upkType & 0x0F;
        const u32 elementBytes = vifUnpackElementBytes[format];
        // Example without fill: CL 4, WL 2 writes two vectors and then skips two. Example with
        // fill: CL 1, WL 4 unpacks one element and then writes three fill vectors.
        const u32 cycleSize = m_isFill ? m_key.cl : m_key.wl;
        const u32 blockSize = m_isFill ? m_key.wl : m_key.cl;
        const u32 skipSize = blockSize - cycleSize;
        // Fill cycles go through the mask even when the command itself has none, so its ROW and
        // COL sources must be loaded for them too.
        const bool throughMask = doMask || m_isFill;

        if (m_doMode || (throughMask && maskHasLaneCode(m_key.mask, 1)))
            xMOVUPS.EmitLoad(xRegXmm{6}, xPtr[m_unit.row]);
        if (throughMask && maskHasLaneCode(m_key.mask, 2))
        {
            const xRegXmm c0{2};
            xMOVUPS.EmitLoad(c0, xPtr[m_unit.col]);
            xPSHUF.D.EmitRegRegImm8(xRegXmm{3}, c0, 0x55);
            xPSHUF.D.EmitRegRegImm8(xRegXmm{4}, c0, 0xAA);
            xPSHUF.D.EmitRegRegImm8(xRegXmm{5}, c0, 0xFF);
            // Broadcast last, because the three shuffles above still read the other columns from
            // this register.
            xPSHUF.D.EmitRegRegImm8(c0, c0, 0x00);
        }

        // Plain writes spread over all eight registers, unless fill cycles need the row and columns.
        const bool rotate = IsPlainWrite() && !m_isFill;
        // A count of 0 stands for 256 vectors.
        u32 n = m_key.num ? m_key.num : 256;
        m_cycle = 0;
        while (n)
        {
            foldOffsets();
            if (m_cycle < cycleSize)
            {
                xUnpack(format);
                xStoreDest();
                srcOffset += elementBytes;
                if (rotate)
                {
                    // Both numbers advance together modulo 8, so workReg stays one ahead of
                    // destReg. This is limited to plain writes because otherwise XMM2-XMM7 may
                    // hold the columns, ROW and the old destination.
                    workReg = xRegsXmm[(workReg.id + 1) & 7];
                    destReg = xRegsXmm[(destReg.id + 1) & 7];
                }
            }
            else if (m_isFill)
            {
                // Written through the mask without MODE; the element is read, not consumed.
                const bool savedMask = doMask;
                const u32 savedMode = m_doMode;
                doMask = true;
                m_doMode = 0;
                xUnpack(format);
                xStoreDest();
                doMask = savedMask;
                m_doMode = savedMode;
            }
            else
            {
                // A skip moves the destination only: it writes nothing and does not count against
                // n. None is emitted after the last vector, because the loop has ended by then.
                dstOffset += 16 * skipSize;
                m_cycle = 0;
                continue;
            }
            dstOffset += 16;
            if (++m_cycle == blockSize)
                m_cycle = 0;
            --n;
        }

        // ROW lives in XMM6 for the whole routine, so the accumulated values reach the unit only
        // through this store before the return.
        if (m_doMode == 2)
            xMOVUPS.EmitStore(xPtr[m_unit.row], xRegXmm{6});
        xEmitRet();
    }

private:
    // Keeps every displacement within a signed byte.
    void foldOffsets()
    {
        // Example: consecutive vectors use offsets 0 to 112; at 128 the routine adds 128 to ECX
        // and continues from offset 0. A larger skip is folded the same way before the next
        // access.
        if (dstOffset > 127)
        {
            xADD.EmitRegImm(ecx, dstOffset);
            dstOffset = 0;
        }
        if (srcOffset > 127)
        {
            xADD.EmitRegImm(edx, srcOffset);
            srcOffset = 0;
        }
    }

    VifUnitState& m_unit;
    VifUnpackKey m_key;
    bool m_isFill;
    // Starts as the key's mode and is zero while a fill cycle is generated.
    u32 m_doMode;
    // Position within the block of blockSize vectors. It also selects the mask byte and column of
    // a masked write.
    u32 m_cycle = 0;
};
} // namespace

void vifUnpackCompileBlock(int idx, const VifUnpackKey& key)
{
    if (key.mode == 2 && DevConsoleEnabled)
        DevConsole.WriteLine("nVif: writing back row reg! [doMode = 2]");
    VifUnpackSSE_Block block(idx, key);
    block.Compile();
}

u32 vifUnpackDestSpan(const VifUnpackKey& key)
{
    const u32 num = key.num ? key.num : 256;
    // When filling, every vector of the block is written, so there are no gaps to count.
    if (key.cl < key.wl)
        return 16 * num;
    // The skip after each full write block, up to the block of the last vector.
    return 16 * (num + (num - 1) / key.wl * (key.cl - key.wl));
}

bool hostHasSse41(const HostCpuInfo& host)
{
    return (host.HostCpuFeatureBits & HostSse41Bit) != 0;
}

void nVifBuildFixedTable(const HostCpuInfo& host)
{
    ProtectMemory(fixedPage, FixedPageSize, PageAccess_ReadWrite());
    std::memset(fixedPage, 0xCC, FixedPageSize);
    // The emitter has a single write position, so the caller's is kept here and put back once the
    // table is done.
    u8* const resume = xGetPtr();
    xSetPtr(fixedPage);
    for (int usn = 0; usn < 2; ++usn)
        for (int mask = 0; mask < 2; ++mask)
            for (u32 cycle = 0; cycle < 4; ++cycle)
            {
                // One generator serves all formats of a cycle: its offsets stay 0 and its
                // registers stay the default ones. The unmasked routines do not depend on cycle,
                // but each cycle still gets its own entry so that callers can index all four
                // alike.
                VifUnpackSSE_Fixed gen;
                gen.usn = usn;
                gen.doMask = mask;
                gen.cycle = cycle;
                gen.sse41 = hostHasSse41(host);
                for (u32 format = 0; format < 16; ++format)
                {
                    if (!vifUnpackElementBytes[format])
                    {
                        nVifFixedTable[usn][mask][format][cycle] = nullptr;
                        continue;
                    }
                    xAlignPtrTo(16);
                    nVifFixedTable[usn][mask][format][cycle] = reinterpret_cast<VifUnpackRoutine>(xGetPtr());
                    gen.xUnpack(format);
                    gen.xStoreDest();
                    xEmitRet();
                }
            }
    pxAssert(xGetPtr() <= fixedPage + FixedPageSize);
    xSetPtr(resume);
    ProtectMemory(fixedPage, FixedPageSize, PageAccessRights(true, false, true));
}

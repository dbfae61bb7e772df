/*
 * Checks the microVU register allocator and its masked load, store and blend emitters. Tests emit
 * host code into the test code cache; run() closes it with a return and executes it, and the
 * results are then read from VU0.VF or from m_probe. Others look only at the allocator's slots or
 * at the disassembly of what was emitted. Binding a register or releasing it just writes code, so
 * memory and probes hold nothing new until run(). The fixture saves VU0 when it is built and puts
 * it back in TearDown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VU/VuRegisters.h"
#include "Utilities/Exceptions.h"
#include "core/x86/Disassembly.h"
#include "core/x86/HostFeatureScope.h"
#include "core/x86/TestCodeCache.h"
#include "cpudetect.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/RegisterAllocator.h"
#include "x86/microVU/MicroVuRegAlloc.h"
#include "x86emitter.h"

namespace
{
// MOVAPS, used by load() and probe(), faults on an address that is not a multiple of 16.
struct alignas(16) Quad
{
    u32 v[4];
};

// Emitted code run through the gate over VU0's registers; the host's SSE4.1 bit can be masked.
class MicroVuRegAllocTest : public ::testing::Test
{
protected:
    // Copied while the fixture is constructed, so before SetUp clears the registers.
    VURegisters m_saved = VU0;
    HostFeatureScope m_features;
    MicroVURegAlloc ra;
    u8* m_code = nullptr;
    alignas(16) Quad m_probe[8] = {};

    void SetUp() override
    {
        std::memset(&VU0, 0, offsetof(VURegisters, cycle));
        ra.vuIndex = 0;
        ra.clearAll();
        begin();
    }
    void TearDown() override { VU0 = m_saved; }

    bool hostSse41() const { return m_features.hostHas(HostSse41Bit); }
    // The argument of mask() is the set of bits to hide, so 0 hides none.
    void setSse41(bool on) { m_features.mask(on ? 0 : HostSse41Bit); }

    void begin()
    {
        m_code = testCodeCache();
        xSetPtr(m_code);
    }
    // Afterwards begin() rewinds the emitter, so the next code overwrites this and pointers taken
    // earlier with xGetPtr() no longer mark a useful start. The allocator's slots are not reset.
    void run()
    {
        xEmitRet();
        GeneratedCodeGate gate;
        gate.Run(m_code);
        begin();
    }
    // Only the address of q goes into the code; q must still exist, with the wanted value, when
    // run() is called.
    void load(int xmm, const Quad& q) { xMOVAPS_Xmm_M128(xmm, reinterpret_cast<uptr>(&q)); }
    void probe(int xmm, int slot) { xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(&m_probe[slot]), xmm); }
    static uptr vf(int r) { return reinterpret_cast<uptr>(&VU0.VF[r]); }
    void setVf(int r, const Quad& q) { std::memcpy(&VU0.VF[r], &q, 16); }
    Quad vfValue(int r) const
    {
        Quad q;
        std::memcpy(&q, &VU0.VF[r], 16);
        return q;
    }
    // Has to be called before run(), which moves the emit pointer back to the start of the cache.
    std::vector<std::string> emitted(const u8* from) const
    {
        return disassemble(from, size_t(xGetPtr() - from));
    }
};

bool isSingle(int m)
{
    return m == 8 || m == 4 || m == 2 || m == 1;
}
// Lane of field f (0 x .. 3 w) in a mask.
bool hasField(int mask, int f)
{
    // Field 0 tests bit 8 and field 3 tests bit 1, so mask 10 holds x and z.
    return mask & (8 >> f);
}

const Quad regValue = {{0x11, 0x22, 0x33, 0x44}};
const Quad memValue = {{0xA0, 0xA1, 0xA2, 0xA3}};
} // namespace

TEST_F(MicroVuRegAllocTest, TheMaskedStoreChangesOnlyItsFieldsWithAndWithoutSse41)
{
    for (bool sse41 : {false, true})
    {
        // Masking can hide the feature but cannot add it, so this round needs a host that has it.
        if (sse41 && !hostSse41())
            continue;
        setSse41(sse41);
        for (int mask = 0; mask < 16; ++mask)
        {
            setVf(3, memValue);
            load(0, regValue);
            mVUstoreXYZW(0, vf(3), mask);
            run();
            const Quad got = vfValue(3);
            for (int f = 0; f < 4; ++f)
            {
                // A mask of 0 is expected to store the whole register, just as 15 does.
                const bool all = mask == 0 || mask == 15;
                // A single field is taken from lane x of the register, whichever field it is: mask
                // 4 puts 0x11 in y and leaves 0xA0, 0xA2 and 0xA3. With several fields each comes
                // from its own lane.
                const u32 want = all || hasField(mask, f) ? (isSingle(mask) ? regValue.v[0] : regValue.v[f])
                                                          : memValue.v[f];
                EXPECT_EQ(got.v[f], want) << "mask " << mask << " field " << f << " sse41 " << sse41;
            }
        }
    }
}

TEST_F(MicroVuRegAllocTest, TheMaskedLoadPutsOneFieldInLaneXAndZeroesTheRest)
{
    setVf(4, memValue);
    for (int mask = 1; mask < 16; ++mask)
    {
        // The register starts with no zero lane, so a lane the load fails to clear shows up.
        load(1, regValue);
        mVUloadXYZW(1, vf(4), mask);
        probe(1, 0);
        run();
        for (int f = 0; f < 4; ++f)
        {
            u32 want = memValue.v[f];
            // Masks of several fields load the whole vector, unselected fields included; mask 2
            // gives 0xA2, 0, 0, 0.
            if (isSingle(mask))
                want = f ? 0 : memValue.v[mask == 8 ? 0 : mask == 4 ? 1 : mask == 2 ? 2 : 3];
            EXPECT_EQ(m_probe[0].v[f], want) << "mask " << mask << " lane " << f;
        }
    }
}

TEST_F(MicroVuRegAllocTest, TheBlendTakesTheMaskedFieldsOfTheSourceInEveryForm)
{
    const Quad dest = {{10, 11, 12, 13}}, src = {{20, 21, 22, 23}};
    for (bool sse41 : {false, true})
    {
        if (sse41 && !hostSse41())
            continue;
        for (bool inX : {false, true})
            for (int mask = 0; mask < 16; ++mask)
            {
                load(2, dest);
                load(5, src);
                // The form is chosen by the last argument here, not by masking the host bit. With
                // inX, a one-field mask reads lane x of the source: mask 2 puts 20 in z, and 22
                // without it. Masks of several fields ignore inX.
                mVUblendXYZW(2, 5, mask, inX, sse41);
                probe(2, 0);
                run();
                for (int f = 0; f < 4; ++f)
                {
                    const u32 fromSrc = inX && isSingle(mask) ? src.v[0] : src.v[f];
                    EXPECT_EQ(m_probe[0].v[f], hasField(mask, f) ? fromSrc : dest.v[f])
                        << "mask " << mask << " lane " << f << " inX " << inX << " sse41 " << sse41;
                }
            }
    }
}

TEST_F(MicroVuRegAllocTest, VfZeroAndTemporariesAreNeverStored)
{
    const Quad one = {{0, 0, 0, 0x3F800000}};
    setVf(0, one);
    // The arguments are the register to read, the one to write and the fields written; here VF0 is
    // both source and target.
    const int z = ra.bindReg(0, 0, 15);
    const int t = ra.takeTemp();
    // Both registers get foreign values, so any store to VF0 would break the comparison below.
    load(z, regValue);
    load(t, regValue);
    ra.clearNeeded(z);
    ra.clearNeeded(t);
    ra.writeBackAll();
    run();
    EXPECT_EQ(std::memcmp(&VU0.VF[0], &one, 16), 0);
}

TEST_F(MicroVuRegAllocTest, VfZeroWithoutItsWFieldIsZeroedRatherThanLoaded)
{
    const u8* at = xGetPtr();
    // Only x is wanted, and x, y and z of VF0 are zero, so clearing the register is enough.
    const int a = ra.bindReg(0, 5, 8);
    EXPECT_EQ(emitted(at),
              (std::vector<std::string>{"pxor xmm" + std::to_string(a) + ",xmm" + std::to_string(a)}));
    ra.clearNeeded(a);
    ra.clearAll();
    // Taken again because releasing a written binding can itself emit a store, which must not
    // count as part of the next load.
    at = xGetPtr();
    const int b = ra.bindReg(0, 5, 1);
    const std::vector<std::string> load = emitted(at);
    ASSERT_EQ(load.size(), 1u);
    // Only the start of the text is compared, since the address differs between builds.
    EXPECT_EQ(load[0].rfind("movss xmm" + std::to_string(b) + ",DWORD PTR ds:", 0), 0u) << load[0];
}

TEST_F(MicroVuRegAllocTest, AReadOnlyBindingTwiceGivesTheSameRegisterAndOneLoad)
{
    const u8* at = xGetPtr();
    const int a = ra.bindReg(7);
    const int b = ra.bindReg(7);
    EXPECT_EQ(a, b);
    EXPECT_EQ(emitted(at).size(), 1u);
}

TEST_F(MicroVuRegAllocTest, APartialWriteMergesIntoACleanCopyAndLeavesMemoryAlone)
{
    setVf(5, memValue);
    const int clean = ra.bindReg(5);
    ra.clearNeeded(clean);
    // The write gets a register of its own, because the clean copy is needed as the target of the
    // merge.
    const int w = ra.bindReg(5, 5, 4);
    ASSERT_NE(w, clean);
    // A one-field write keeps its value in lane x, so the new y sits in element 0.
    const Quad fresh = {{0x77, 0, 0, 0}};
    xMOVSS_Xmm_M32(w, reinterpret_cast<uptr>(&fresh));
    ra.clearNeeded(w);
    // Releasing w blends its y into the cached copy, which now counts as dirty in all four fields,
    // and w becomes free.
    EXPECT_EQ(ra.slots[clean].vfReg, 5);
    EXPECT_EQ(ra.slots[clean].xyzw, 15);
    EXPECT_EQ(ra.slots[w].vfReg, -1);
    probe(clean, 0);
    run();
    EXPECT_EQ(std::memcmp(&VU0.VF[5], &memValue, 16), 0) << "nothing is stored before the write-back";
    EXPECT_EQ(m_probe[0].v[0], memValue.v[0]);
    EXPECT_EQ(m_probe[0].v[1], 0x77u);
    EXPECT_EQ(m_probe[0].v[2], memValue.v[2]);
    EXPECT_EQ(m_probe[0].v[3], memValue.v[3]);
}

TEST_F(MicroVuRegAllocTest, APartialWriteWithoutACopyStoresItsFieldAndFreesTheSlot)
{
    setVf(5, memValue);
    const int w = ra.bindReg(5, 5, 4);
    const Quad fresh = {{0x77, 0, 0, 0}};
    xMOVSS_Xmm_M32(w, reinterpret_cast<uptr>(&fresh));
    ra.clearNeeded(w);
    EXPECT_EQ(ra.slots[w].vfReg, -1);
    run();
    const Quad want = {{memValue.v[0], 0x77, memValue.v[2], memValue.v[3]}};
    EXPECT_EQ(std::memcmp(&VU0.VF[5], &want, 16), 0);
}

TEST_F(MicroVuRegAllocTest, AWrittenBackFullSlotStaysACleanCopy)
{
    // A read register of -1 means that nothing is loaded.
    const int w = ra.bindReg(-1, 6, 15);
    load(w, regValue);
    ra.clearNeeded(w);
    ra.writeBackReg(w);
    EXPECT_EQ(ra.slots[w].vfReg, 6);
    // No dirty fields are left, but the slot still names VF6, so the next read can use it.
    EXPECT_EQ(ra.slots[w].xyzw, 0);
    const u8* at = xGetPtr();
    EXPECT_EQ(ra.bindReg(6), w);
    EXPECT_EQ(xGetPtr(), at) << "no load for a cached register";
    run();
    EXPECT_EQ(std::memcmp(&VU0.VF[6], &regValue, 16), 0);
}

TEST_F(MicroVuRegAllocTest, TheOldestUnneededSlotIsTakenAndOnEqualStampsTheHighest)
{
    // With equal stamps of 5 the highest index wins. Stamp 4 makes slot 2 the oldest, and marking
    // it needed takes it out of the choice again.
    for (int i = 0; i < MicroVURegAlloc::SlotCount; ++i)
        ra.slots[i] = {i + 1, 0, 5, false};
    EXPECT_EQ(ra.pickSlot(), 6);
    ra.slots[2].useStamp = 4;
    EXPECT_EQ(ra.pickSlot(), 2);
    ra.slots[2].needed = true;
    EXPECT_EQ(ra.pickSlot(), 6);
}

TEST_F(MicroVuRegAllocTest, AnEighthRegisterEndsTheCompileInsteadOfIndexingWithMinusOne)
{
    for (int i = 0; i < MicroVURegAlloc::SlotCount; ++i)
        ra.bindReg(i + 1);
    EXPECT_EQ(ra.pickSlot(), -1);
    EXPECT_THROW(ra.bindReg(9), Exception::RegisterAllocationFailure);
    EXPECT_THROW(ra.takeTemp(), Exception::RegisterAllocationFailure);
    // The failed requests must not have released a register that is still in use.
    for (const MicroVURegSlot& s : ra.slots)
        EXPECT_TRUE(s.needed);
}

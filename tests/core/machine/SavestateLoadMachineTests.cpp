// Damaged states loaded into a machine that has run guest code: the load either takes the whole
// state or leaves the machine exactly as it was, and a TLB entry's fields come from its registers
// whatever the state holds for them.
#include <algorithm>
#include <string>

#include "MachineBootFixture.h"
#include "EE/COP0.h"

namespace
{
using Bytes = std::vector<u8>;

// The offset of the 32-byte section tag in a state; npos when it is not there.
size_t sectionAt(const Bytes& state, const char* tag)
{
    std::string padded(tag);
    padded.resize(SavestateStream::TagSize, '\0');
    const auto at = std::search(state.begin(), state.end(), padded.begin(), padded.end());
    return at == state.end() ? std::string::npos : size_t(at - state.begin());
}

// The stored eeTlb of a state: after the EE, IOP and FPU register files of "cpuRegs".
TlbEntry* storedTlb(Bytes& state)
{
    const size_t registers = sectionAt(state, "cpuRegs");
    if (registers == std::string::npos)
        return nullptr;
    return reinterpret_cast<TlbEntry*>(state.data() + registers + SavestateStream::TagSize + sizeof(cpuRegs) +
                                       sizeof(iopRegs) + sizeof(fpuRegs));
}

class SavestateLoadTest : public MachineBootTest
{
protected:
    // A state of field 1 and the machine run on to field 2, where each load below starts.
    Bytes earlier;
    Bytes current;

    void SetUp() override
    {
        MachineBootTest::SetUp();
        ASSERT_TRUE(thread.RunToField(1, waitFor));
        earlier = freezeMachine();
        ASSERT_TRUE(thread.RunToField(2, waitFor));
        current = freezeMachine();
        ASSERT_NE(earlier, current);
    }
};
} // namespace

// Each damage is found after earlier sections (memories, registers) were read: none of them stays.
TEST_F(SavestateLoadTest, ARefusedStateLeavesTheMachineAsItWas)
{
    const struct
    {
        const char* what;
        void (*damage)(Bytes&);
    } cases[] = {
        {"a section tag late in the register block", [](Bytes& s) { s[sectionAt(s, "deci2")] = 'X'; }},
        {"a plug-in block's size",
         [](Bytes& s)
         {
             const s32 wrong = 12;
             std::memcpy(&s[sectionAt(s, "Plugin") + SavestateStream::TagSize], &wrong, 4);
         }},
        {"cut before its end", [](Bytes& s) { s.resize(s.size() - 30); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes damaged = earlier;
        c.damage(damaged);
        EXPECT_THROW(thawMachine(damaged), Exception::SaveStateLoadError);
        const Bytes after = freezeMachine();
        ASSERT_EQ(after.size(), current.size());
        EXPECT_TRUE(after == current)
            << "first difference at byte "
            << std::mismatch(after.begin(), after.end(), current.begin()).first - after.begin();
    }
    // The machine runs on from where it was.
    ASSERT_TRUE(thread.RunToField(Fields, waitFor));
    EXPECT_EQ(cpuRegs.pc, rom["ee_done"]);
}

// The fields the mapping walk works from are not taken from the state: a page mask damaged there
// (a few bytes of a fuzzed file) would make the walk loop for up to 2^32 pages.
TEST_F(SavestateLoadTest, ALoadedTlbEntryGetsItsFieldsFromItsRegisters)
{
    for (const u32 mask : {0x00FFFFFFu, 0xFFFFFFFEu})
    {
        SCOPED_TRACE(mask);
        Bytes state = earlier;
        TlbEntry* tlb = storedTlb(state);
        ASSERT_NE(tlb, nullptr);
        TlbEntry& e = tlb[5];
        e = {};
        e.EntryHi = 0x40002000;
        e.EntryLo0 = (0x00300000 >> 6) | 2; // valid, 4 KiB pages at 3 MiB
        e.Mask = mask;
        e.VPN2 = 0x00001000;
        thawMachine(state);

        const TlbEntry& loaded = eeTlb[5];
        EXPECT_EQ(loaded.Mask, 0u);
        EXPECT_EQ(loaded.VPN2, 0x40002000u);
        EXPECT_EQ(loaded.PFN0, 0x00300000u);
        // Frozen again, the entry holds what its registers give, and a second load changes nothing.
        const Bytes again = freezeMachine();
        thawMachine(again);
        EXPECT_TRUE(freezeMachine() == again);
    }
}

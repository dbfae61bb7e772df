#pragma once

// Random programs of flag producers and readers around run-time conditional branches: FMAC ops,
// CLIP, FSSET and FCSET near branches and block ends, readers on both sides of a branch whose
// target lies before or beyond them. Branches only go forward, so every program ends.

#include <algorithm>
#include <vector>

#include "MicroVuLowerFixture.h"
#include "TestMicroOps.h"

// What a back end does otherwise than the interpreter by design, which the programs steer around.
struct VuFlagBranchRules
{
    const char* upperClass; // the class whose pairs give the upper ops
    u32 statusSticky;       // status bits the readers leave out
    u32 clipAfterClip;      // pairs a clip reader keeps from a CLIP
    u32 readerAfterStart;   // pairs a flag reader keeps from the start of a block
};

// microVU's: the mixed class's upper ops and status readers; its clip flag, as the others, reaches
// the readers four cycles after CLIP, where the interpreter's CLIP writes it at once.
inline constexpr VuFlagBranchRules vuFlagBranchRules = {"mixed", 0x3C0, 4, 0};

class VuFlagBranchProgram
{
public:
    VuFlagBranchProgram(VuProgramGenerator& g, const VuFlagBranchRules& rules, u32 pairs)
        : m_g(g), m_rules(rules), m_n(pairs), m_kind(pairs, Plain), m_target(pairs, 0)
    {
        placeBranches();
        for (u32 i = 0; i < m_n; ++i)
            m_body.push_back(m_kind[i] == Branch ? branchPair(i) : bodyPair(i));
    }

    // The setup gives the branch operands VI2 to VI5 the values -1, 0, 1 and 0x8000; nothing else
    // writes them, so no branch reads a register the pair right before it writes (a deviation of
    // its own).
    std::vector<Pair> pairs() const
    {
        using namespace Enc;
        std::vector<Pair> p = {{nop, isubiu(2, 0, 1)},
                               {nop, iaddiu(3, 0, 0)},
                               {nop, iaddiu(4, 0, 1)},
                               {nop, iaddiu(5, 0, 0x7FFF)},
                               {nop, iaddiu(5, 5, 1)}};
        p.insert(p.end(), m_body.begin(), m_body.end());
        p.push_back({Enc::E | Enc::nop, Enc::lnop});
        p.push_back({Enc::nop, Enc::lnop});
        return p;
    }

private:
    enum Kind
    {
        Plain,
        Branch,
        Slot
    };
    enum Flag
    {
        Status,
        Mac,
        Clip
    };

    VuProgramGenerator& m_g;
    const VuFlagBranchRules& m_rules;
    const u32 m_n;             // body pairs; pair m_n is the E-bit pair
    std::vector<Kind> m_kind;  // per body pair
    std::vector<u32> m_target; // of a branch pair: the body index it goes to (m_n: the E-bit pair)
    std::vector<Pair> m_body;
    std::vector<u32> m_clipAt;       // body indexes of the CLIP ops so far
    std::vector<u32> m_fcsetAt;      // and of the FCSET ops
    std::vector<u32> m_fmacAt;       // and of the FMAC ops
    std::vector<u32> m_writesOf[32]; // and of the FMAC ops by the VF register they write

    void placeBranches()
    {
        // A branch neither first (the setup wrote its operand just before) nor in a delay slot.
        for (u32 i = 1; i + 2 <= m_n; ++i)
        {
            if (m_kind[i - 1] == Branch || m_g.below(4))
                continue;
            m_kind[i] = Branch;
            m_kind[i + 1] = Slot;
            // The pair after the slot up to six pairs past it, or the E-bit pair.
            m_target[i] = std::min(m_n, i + 2 + m_g.below(6));
            ++i;
        }
    }

    // The fewest pairs from body pair a to body pair b along any path (b after a), or a large
    // number when b cannot be reached from a.
    u32 distance(u32 a, u32 b) const
    {
        std::vector<u32> d(m_n + 1, 0xFFFF);
        d[a] = 0;
        for (u32 k = a; k < b; ++k)
        {
            if (d[k] == 0xFFFF)
                continue;
            d[k + 1] = std::min(d[k + 1], d[k] + 1);
            if (m_kind[k] == Slot)
                d[m_target[k - 1]] = std::min(d[m_target[k - 1]], d[k] + 1);
        }
        return d[b];
    }

    // The fewest pairs from the start of any block (a branch target, the pair after a delay slot)
    // that reaches body pair b.
    u32 blockAge(u32 b) const
    {
        u32 age = 0xFFFF;
        for (u32 s = 1; s <= b; ++s)
        {
            bool start = m_kind[s - 1] == Slot;
            for (u32 k = 0; k < s; ++k)
                start = start || (m_kind[k] == Branch && m_target[k] == s);
            if (start)
                age = std::min(age, distance(s, b));
        }
        return age;
    }

    bool keepsFrom(const std::vector<u32>& producers, u32 i, u32 pairs) const
    {
        for (u32 p : producers)
            if (distance(p, i) < pairs)
                return false;
        return true;
    }

    // Whether a reader of the flag may sit at body pair i under the rules.
    bool mayRead(Flag f, u32 i) const
    {
        if (blockAge(i) < m_rules.readerAfterStart)
            return false;
        if (f != Clip)
            return true;
        // FCSET's value reaches the clip readers with the latency of a clip update; the
        // interpreter shows it at once.
        return keepsFrom(m_fcsetAt, i, 4) && keepsFrom(m_clipAt, i, m_rules.clipAfterClip);
    }

    Pair branchPair(u32 i)
    {
        using namespace Enc;
        const s32 offset = s32(m_target[i] - i - 1);
        const u32 a = 2 + m_g.below(4), b = 2 + m_g.below(4);
        static constexpr u32 zeroTests[] = {0x2C, 0x2D, 0x2E, 0x2F}; // IBLTZ IBGTZ IBLEZ IBGEZ
        switch (m_g.below(3))
        {
            case 0:
                return {Enc::nop, ibeq(a, b, offset)};
            case 1:
                return {Enc::nop, ibne(a, b, offset)};
            default:
                return {Enc::nop, ibz(zeroTests[m_g.below(4)], a, offset)};
        }
    }

    u32 upperOp(u32 i)
    {
        // CLIPw.xyz, or an FMAC op of the rules' class, or NOP; a branch's delay slot and the pair
        // before a branch produce flags more often.
        const bool nearBranch = m_kind[i] == Slot || (i + 1 < m_n && m_kind[i + 1] == Branch);
        const u32 k = m_g.below(nearBranch ? 4 : 8);
        if (k == 0)
        {
            m_clipAt.push_back(i);
            return Enc::upper(0x3F, 14, 1 + m_g.below(31), 1 + m_g.below(31), 7);
        }
        if (k <= 2 || nearBranch)
        {
            const u32 upper = vuExtraClasses().at(m_rules.upperClass)(m_g).upper;
            if (upper != Enc::nop)
                m_fmacAt.push_back(i);
            return upper;
        }
        return Enc::nop;
    }

    u32 lowerOp(u32 i)
    {
        using namespace Enc;
        const u32 it = 6 + m_g.below(10), is = m_g.below(16);
        const u32 sticky = m_rules.statusSticky;
        switch (m_g.below(10))
        {
            case 0:
                // Not within four cycles of a status update: the interpreter's FSSET keeps the
                // non-sticky bits visible before it, the recompilers' those of the update.
                if (keepsFrom(m_fmacAt, i, 4))
                    return fsOp(0x15, 0, m_g.below(0x1000)); // FSSET
                return lnop;
            case 1:
                // Not beside a CLIP of the same pair: the interpreter orders the two otherwise.
                if (!m_clipAt.empty() && m_clipAt.back() == i)
                    return lnop;
                m_fcsetAt.push_back(i);
                return fcOp(0x11, m_g.below(0x1000000)); // FCSET
            case 2:
            case 3:
            {
                static constexpr u32 macOps[] = {0x18, 0x1A, 0x1B}; // FMEQ FMAND FMOR
                return mayRead(Mac, i) ? fmOp(macOps[m_g.below(3)], it, is) : lnop;
            }
            case 4:
            case 5:
            {
                const u32 imm = m_g.below(0x1000);
                if (!mayRead(Status, i))
                    return lnop;
                return m_g.below(2) ? fsOp(0x16, it, imm & ~sticky) : fsOp(0x17, it, imm | sticky);
            }
            case 6:
            case 7:
            {
                // FCEQ, FCAND and FCOR write VI1, which no branch reads.
                static constexpr u32 clipOps[] = {0x10, 0x12, 0x13};
                if (!mayRead(Clip, i))
                    return lnop;
                return m_g.below(4) ? fcOp(clipOps[m_g.below(3)], m_g.below(0x1000000)) : fcget(it);
            }
            default:
                return lnop;
        }
    }

    Pair bodyPair(u32 i)
    {
        const u32 upper = upperOp(i);
        return {upper, lowerOp(i)};
    }
};

// The programs of a back end's rules, for its class registration.
template <const VuFlagBranchRules& Rules>
std::vector<Pair> vuFlagBranchProgram(VuProgramGenerator& g, u32 pairs)
{
    return VuFlagBranchProgram(g, Rules, pairs).pairs();
}

// The first-level opcode tables of the micro instruction set. Every entry starts as the
// unknown-opcode emitter; the instruction translators take their entries.

#include "Utilities/Console.h"
#include "x86/microVU/MicroVuCompiler.h"

namespace
{
void reportUnknown(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
        mVUinfo(mVU).badOpcode = true;
    else if (pass == mVUpassEmit)
        Console.WriteError("microVU%d: Unknown Micro VU opcode called (%x) [%04x]\n", mVU.index, mVU.code,
                           mVUpairAddress(mVU, mVU.wordPos));
}

template <size_t N>
constexpr std::array<MicroVUOpFn, N> filledWith(MicroVUOpFn fn)
{
    std::array<MicroVUOpFn, N> t{};
    for (MicroVUOpFn& e : t)
        e = fn;
    return t;
}
} // namespace

void mVUunknownUpperOp(MicroVUState& mVU, int pass)
{
    reportUnknown(mVU, pass);
}

void mVUunknownLowerOp(MicroVUState& mVU, int pass)
{
    reportUnknown(mVU, pass);
}

std::array<MicroVUOpFn, 64> mVUupperOps = filledWith<64>(mVUunknownUpperOp);
std::array<MicroVUOpFn, 128> mVUlowerOps = filledWith<128>(mVUunknownLowerOp);

bool mVUtranslatorsBuilt = false;

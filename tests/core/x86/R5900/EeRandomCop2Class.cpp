// The COP2 class of the random programs: the transfers (with and without the interlock bit), the
// control registers both back ends keep alike, and VU0's integer, move, memory and random-number
// operations, whose results the interpreter and microVU's emitters agree on bit for bit (float
// arithmetic rounds and clamps otherwise). Each item writes the VU0 registers it reads before
// reading them and reads its results back into GPRs; the rig sets both units and their memories
// before each run and compares them after.
#include <sstream>

#include "EeRandomProgram.h"

namespace
{
using EeRandom::Source;

// VF and VI registers the items use; VF0 is read as the constants it holds.
constexpr int VfA = 9, VfB = 10, ViA = 9, ViB = 10, ViC = 11;

std::string mask(Source& s)
{
    static const char* const masks[] = {"x", "y", "z", "w", "xy", "zw", "xz", "yw", "xyz", "yzw", "xyzw"};
    return s.any(masks);
}

std::string field(Source& s)
{
    static const char* const fields[] = {"x", "y", "z", "w"};
    return s.any(fields);
}

std::string interlock(Source& s)
{
    return s.pick(4) ? "" : ".i";
}

std::string cop2(Source& s)
{
    std::ostringstream o;
    // The first line may land in a delay slot that a likely branch skips: the lines after it run
    // together or not at all.
    o << "nop";
    auto line = [&o](const std::string& text) { o << "\n    " << text; };
    auto vfFrom = [&](int vf)
    { line("qmtc2" + interlock(s) + " " + s.reg() + ", $vf" + std::to_string(vf)); };
    auto viFrom = [&](int vi) { line("ctc2" + interlock(s) + " " + s.reg() + ", $vi" + std::to_string(vi)); };
    auto vfBack = [&](int vf)
    { line("qmfc2" + interlock(s) + " " + s.reg() + ", $vf" + std::to_string(vf)); };
    auto viBack = [&](int vi) { line("cfc2" + interlock(s) + " " + s.reg() + ", $vi" + std::to_string(vi)); };
    const std::string a = std::to_string(ViA), b = std::to_string(ViB), c = std::to_string(ViC);
    switch (s.pick(9))
    {
        case 0:
        {
            // VF0 and VI0 keep their constants.
            const int vf = s.pick(2) ? VfA : 0;
            vfFrom(vf);
            vfBack(vf);
            viBack(0);
            break;
        }
        case 1:
        {
            // The status flag as written, and R with its exponent set.
            const int reg = s.pick(2) ? 16 : 20;
            viFrom(reg);
            viBack(reg);
            break;
        }
        case 2:
            vfFrom(VfA);
            vfFrom(VfB);
            line((s.pick(2) ? "vmove." : "vmr32.") + mask(s) + " $vf" + std::to_string(VfB) + ", $vf" +
                 std::to_string(VfA));
            vfBack(VfB);
            break;
        case 3:
        {
            static const char* const ops[] = {"viadd", "visub", "viand", "vior"};
            viFrom(ViA);
            viFrom(ViB);
            viFrom(ViC);
            if (s.pick(5))
                line(std::string(s.any(ops)) + " $vi" + c + ", $vi" + a + ", $vi" + b);
            else
                line("viaddi $vi" + c + ", $vi" + a + ", " +
                     std::to_string(static_cast<int>(s.pick(32)) - 16));
            viBack(ViC);
            break;
        }
        case 4:
            vfFrom(VfA);
            vfFrom(VfB);
            viFrom(ViA);
            line("vmtir $vi" + a + ", $vf" + std::to_string(VfA) + field(s));
            line("vmfir." + mask(s) + " $vf" + std::to_string(VfB) + ", $vi" + a);
            viBack(ViA);
            vfBack(VfB);
            break;
        case 5:
        {
            // A word through VU0's data memory (or VU1's registers in its window), loaded back from
            // the field it was stored to.
            const std::string f = field(s);
            viFrom(ViA);
            viFrom(ViB);
            viFrom(ViC);
            line("viswr." + f + " $vi" + b + ", ($vi" + a + ")");
            line("vilwr." + f + " $vi" + c + ", ($vi" + a + ")");
            viBack(ViC);
            break;
        }
        case 6:
        {
            // A quadword stored with a post-increment and loaded back with a pre-decrement.
            const std::string m = mask(s);
            vfFrom(VfA);
            vfFrom(VfB);
            viFrom(ViA);
            line("vsqi." + m + " $vf" + std::to_string(VfA) + ", ($vi" + a + "++)");
            line("vlqd." + m + " $vf" + std::to_string(VfB) + ", (--$vi" + a + ")");
            vfBack(VfB);
            viBack(ViA);
            break;
        }
        case 7:
            vfFrom(VfA);
            vfFrom(VfB);
            line("vrinit $R, $vf" + std::to_string(VfA) + field(s));
            if (s.pick(2))
                line("vrxor $R, $vf" + std::to_string(VfA) + field(s));
            line((s.pick(2) ? "vrnext." : "vrget.") + mask(s) + " $vf" + std::to_string(VfB) + ", $R");
            vfBack(VfB);
            break;
        default:
            vfFrom(VfA);
            line("vnop");
            line("vwaitq");
            vfBack(VfA);
            break;
    }
    return o.str();
}

const bool registered = EeRandom::registerClass({"cop2", 1, cop2});
} // namespace

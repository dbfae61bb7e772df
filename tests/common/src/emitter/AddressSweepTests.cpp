// Every base, index, factor and displacement the address builders take, against GNU as: each
// address is written out as the assembler reads it, and where as refuses the address the builders
// must refuse it too (throw, nothing written); everywhere else every way of building it must emit
// exactly the assembler's bytes. One as run finds the refused lines, a second assembles the rest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"
#include "x86emitter.h"

namespace
{
// In x86 register number order, so the loop counters of AllCases serve both as an index here and
// as the number an xReg32 is built from.
const char* const regNames[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};

std::string Hex(u32 v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

// Gives nothing for 0, so that the assembler sees no displacement at all. The negation is done
// unsigned because the smallest s32 has no positive counterpart: 0u - 0x80000000 is 0x80000000
// again and prints as -0x80000000.
std::string DispText(s32 d)
{
    if (d == 0)
        return "";
    return d > 0 ? "+" + Hex(static_cast<u32>(d)) : "-" + Hex(0u - static_cast<u32>(d));
}

// The address as the assembler reads it. Factors 3, 5 and 9 without a base are spelt as the sum
// they stand for ([eax + eax * 2]); with a base they stay as written, which as refuses.
std::string AddressText(int base, int index, int factor, s32 d)
{
    // The ds: prefix marks a bare number as a memory operand. It is printed unsigned, so -1
    // becomes ds:0xffffffff.
    if (base < 0 && index < 0)
        return "ds:" + Hex(static_cast<u32>(d));
    std::string t;
    if (base >= 0)
        t = regNames[base];
    if (index >= 0)
    {
        const std::string i = regNames[index];
        if (!t.empty())
            t += "+";
        if (factor == 1)
            t += i;
        else if (base < 0 && (factor == 3 || factor == 5 || factor == 9))
            t += i + "+" + i + "*" + std::to_string(factor - 1);
        else
            t += i + "*" + std::to_string(factor);
    }
    return "[" + t + DispText(d) + "]";
}

// One address and the builder calls that must all encode it alike. A variant writes at the
// emitter's current position, so xSetPtr has to come before each call.
struct AddressCase
{
    std::string text;
    std::vector<std::function<void()>> variants; // each emits mov ecx, <address>
};

// The destination matches the mov ecx lines of WriteSource. With eax, x86 also has a shorter
// encoding for a bare displacement, which would bring a second valid answer into the comparison.
void Mov(const xMemOperand& m)
{
    xMOV.EmitRegMem(ecx, m);
}

// Every way the builders offer to write base + index * factor + d.
AddressCase Combination(int base, int index, int factor, s32 d)
{
    AddressCase c{AddressText(base, index, factor, d), {}};
    // A number of -1 stands for no register; the first two variants take such objects in every
    // combination, while the branches below add the forms that fit the registers present.
    const xReg32 b(base), i(index);
    auto& v = c.variants;
    v.push_back([=] { Mov(xMemOperand32(b, i, factor, d)); });
    v.push_back([=] { Mov(xPtr[xAddressExpr::FromParts(b, i, factor, d)]); });
    if (base < 0 && index < 0)
    {
        // The step through u32 keeps a negative displacement from being sign-extended where uptr
        // is wider than 32 bits.
        v.push_back([=] { Mov(xPtr32[static_cast<uptr>(static_cast<u32>(d))]); });
        v.push_back([=] { Mov(xMemOperand32::FromDisp(static_cast<u32>(d))); });
        v.push_back([=] { Mov(xPtr[xAddressExpr::FromDisp(d)]); });
    }
    else if (index < 0)
    {
        v.push_back([=] { Mov(xPtr32[b.AddDisp(d)]); });
        // Subtracting the negated displacement must equal adding it: for d = 0x80 the argument is
        // -0x80. The unsigned negation avoids overflow for the smallest s32, which maps to itself.
        v.push_back([=] { Mov(xPtr32[b.SubDisp(static_cast<s32>(0u - static_cast<u32>(d)))]); });
        v.push_back([=] { Mov(xPtr32[b].AddDisp(d)); });
        v.push_back([=] { Mov(xPtr[xAddressExpr::FromDisp(d).AddReg(b)]); });
    }
    else if (base < 0)
    {
        v.push_back([=] { Mov(xPtr32[i.MulFactor(factor)].AddDisp(d)); });
    }
    else
    {
        // Adding the same register again multiplies it instead, so those sums have other forms.
        if (base != index)
            v.push_back([=] { Mov(xPtr32[i.MulFactor(factor).AddReg(b)].AddDisp(d)); });
        if (factor == 1)
        {
            // Also tried for a register added to itself, whose text is then for example [eax+eax];
            // the form that adds the displacement first leaves such pairs out.
            v.push_back([=] { Mov(xPtr32[b.AddReg(i)].AddDisp(d)); });
            if (base != index)
                v.push_back([=] { Mov(xPtr[i.AddDisp(d).AddReg(b)]); });
        }
    }
    return c;
}

// Sums of registers built step by step, with the address they stand for.
const struct
{
    const char* text;
    // Called only when the variant runs, so a sum that is refused throws inside the test's try
    // block and not while the table is built. Factors add up along a chain: MulFactor(5) and three
    // more eax make 5 + 3 = 8, which can be encoded, while MulFactor(4) and three more make 7,
    // which cannot.
    xMemOperand (*build)();
} chains[] = {
    {"[eax+esp]", [] { return xPtr[eax.AddReg(esp)]; }},
    {"[esp+eax+0x8]", [] { return xPtr[esp.AddDisp(8).AddReg(eax)]; }},
    {"[ebp+esp-0x4]", [] { return xPtr[esp.SubDisp(4).AddReg(ebp)]; }},
    {"[ebx+eax*2]", [] { return xPtr[ebx.AddReg(eax).AddReg(eax)]; }},
    {"[ecx+eax*2]", [] { return xPtr[eax.AddReg(ecx).AddReg(eax)]; }},
    {"[eax+ebx*2-0x4]", [] { return xPtr[ebx.SubDisp(4).AddReg(eax).AddReg(ebx)]; }},
    {"[eax*2+0x0]", [] { return xPtr[eax.AddDisp(0).AddReg(eax)]; }},
    {"[eax+eax*2]", [] { return xPtr[eax.AddReg(eax).AddReg(eax)]; }},
    {"[eax+eax*4]", [] { return xPtr[eax.MulFactor(4).AddReg(eax)]; }},
    {"[eax+eax*8]", [] { return xPtr[eax.MulFactor(8).AddReg(eax)]; }},
    {"[eax*8+0x0]", [] { return xPtr[eax.MulFactor(5).AddReg(eax).AddReg(eax).AddReg(eax)]; }},
    {"[ecx+edx*4+0x10]", [] { return xPtr[edx.MulFactor(4).AddReg(ecx)].AddDisp(0x10); }},
    {"[esi+0x10]", [] { return xPtr[esi.AddDisp(0x20)].AddDisp(-0x10); }},
    // Refused by as and by the builders alike.
    {"[ebx+eax*3]", [] { return xPtr[eax.MulFactor(3).AddReg(ebx)]; }},
    {"[eax*6]", [] { return xPtr[eax.MulFactor(6)]; }},
    {"[eax*7]", [] { return xPtr[eax.MulFactor(4).AddReg(eax).AddReg(eax).AddReg(eax)]; }},
    {"[eax+ecx+edx]", [] { return xPtr[eax.AddReg(ecx).AddReg(edx)]; }},
    {"[eax+ecx*2+eax]", [] { return xPtr[eax.AddReg(ecx).AddReg(ecx).AddReg(eax)]; }},
    {"[esp*2]", [] { return xPtr[esp.AddDisp(0).AddReg(esp)]; }},
    {"[esp+esp]", [] { return xPtr[esp.AddReg(esp)]; }},
    {"[eax+esp*2]", [] { return xPtr[eax.AddReg(esp).AddReg(esp)]; }},
};

std::vector<AddressCase> AllCases()
{
    // 0x7F and -0x80 are the last values that fit a one-byte displacement; 0x80 and -0x81 need
    // four bytes.
    const s32 disps[] = {0, 1, -1, 0x7F, -0x80, 0x80, -0x81, 0x12345678, s32(0x80000000)};
    // 1, 2, 4 and 8 are the scales x86 has. 3, 5 and 9 work only as a register plus its own
    // multiple, so only without a base; 6, 7 and 16 have no encoding.
    const int factors[] = {1, 2, 3, 4, 5, 8, 9, 6, 7, 16};
    std::vector<AddressCase> cases;
    for (int base = -1; base < 8; ++base)
        for (int index = -1; index < 8; ++index)
            for (int factor : factors)
            {
                // Without an index the factor means nothing, so one factor is enough.
                if (index < 0 && factor != 1)
                    continue;
                for (s32 d : disps)
                    cases.push_back(Combination(base, index, factor, d));
            }
    for (const auto& chain : chains)
        cases.push_back({chain.text, {[build = chain.build] { Mov(build()); }}});
    return cases;
}

// A file that cannot be opened reads as empty text, which the test notices through its checks on
// the refused set or the labels.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Labels carry the index in cases even when others are skipped, so they mean the same in both
// runs. Line numbers match k + 2 only when skip is null. The closing cend label marks where the
// last instruction stops.
void WriteSource(const std::string& path, const std::vector<AddressCase>& cases, const std::set<size_t>* skip)
{
    std::ofstream src(path);
    src << ".intel_syntax noprefix\n";
    for (size_t k = 0; k < cases.size(); ++k)
        if (!skip || !skip->count(k))
            src << "c" << k << ": mov ecx,DWORD PTR " << cases[k].text << "\n";
    src << "cend:\n";
}

TEST(EmitterAddressSweep, BuildersAgreeWithGnuAs)
{
    const std::vector<AddressCase> cases = AllCases();

    char dir[] = "/tmp/emitter_address_sweep_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;

    // First run: every address; the lines as refuses (case k is on line k + 2).
    WriteSource(d + "/all.s", cases, nullptr);
    // The cases include addresses as refuses, so here a zero exit status is the failure.
    EXPECT_NE(std::system(("as --32 -o " + d + "/all.o " + d + "/all.s 2> " + d + "/all.err").c_str()), 0);
    std::set<size_t> refused;
    {
        std::istringstream err(ReadFile(d + "/all.err"));
        const std::string prefix = d + "/all.s:";
        std::string line;
        while (std::getline(err, line))
            if (line.compare(0, prefix.size(), prefix) == 0 && line.find("Error") != std::string::npos)
                refused.insert(std::stoul(line.substr(prefix.size())) - 2);
    }
    // With nothing refused, or everything, the comparison below would say nothing about one half
    // of the contract.
    ASSERT_FALSE(refused.empty());
    ASSERT_LT(refused.size(), cases.size());

    // Second run: the accepted addresses, with their bytes and label offsets.
    WriteSource(d + "/ok.s", cases, &refused);
    // objcopy leaves the raw bytes of .text and nm lists the labels; in an unlinked object their
    // values are offsets into those bytes.
    ASSERT_EQ(std::system(("as --32 -o " + d + "/ok.o " + d + "/ok.s && objcopy -O binary -j .text " + d +
                           "/ok.o " + d + "/ok.bin && nm " + d + "/ok.o > " + d + "/ok.sym")
                              .c_str()),
              0);
    const std::string bin = ReadFile(d + "/ok.bin");
    std::map<std::string, size_t> labels;
    {
        // Each symbol line has an address in hex without a prefix, a type letter and a name.
        std::istringstream sym(ReadFile(d + "/ok.sym"));
        std::string addr, type, name;
        while (sym >> addr >> type >> name)
            labels[name] = std::stoul(addr, nullptr, 16);
    }

    // Replaced for the loop, which provokes refusals on purpose, and put back by hand afterwards.
    // The checks in between therefore have to be non-fatal: a failing ASSERT would return with
    // this handler still installed.
    AssertHandlerFn* const savedHandler = AssertHandler;
    AssertHandler = [](const AssertionSite&, const wxChar*) { return false; };
    // Ample for one instruction, as x86 limits it to 15 bytes.
    std::vector<u8> code(64, 0xCC);
    size_t next = 0;
    int checked = 0;
    for (size_t k = 0; k < cases.size(); ++k)
    {
        const AddressCase& c = cases[k];
        std::vector<u8> expect;
        const bool asRefuses = refused.count(k) != 0;
        if (!asRefuses)
        {
            // Finds the next accepted case, since refused ones have no label: with 4 and 7
            // accepted and 5 and 6 refused, the bytes of c4 end at c7. On entry next equals k,
            // which relies on case 0, the bare displacement 0, being accepted.
            while (++next < cases.size() && refused.count(next))
                ;
            const size_t from = labels.at("c" + std::to_string(k));
            const size_t to = labels.at(next < cases.size() ? "c" + std::to_string(next) : "cend");
            expect.assign(bin.begin() + from, bin.begin() + to);
        }
        for (size_t n = 0; n < c.variants.size(); ++n)
        {
            // Wipes the output of the previous variant.
            std::fill(code.begin(), code.end(), 0xCC);
            xSetPtr(code.data());
            bool threw = false;
            try
            {
                c.variants[n]();
            }
            catch (const Exception::RuntimeError&)
            {
                threw = true;
            }
            // The emitter's position has moved past what was written, so this holds exactly the
            // emitted bytes and is empty if the exception came before the first one.
            const std::vector<u8> got(code.data(), xGetPtr());
            if (asRefuses)
            {
                EXPECT_TRUE(threw && got.empty()) << c.text << " (way " << n << ") is refused by as";
            }
            else
            {
                EXPECT_FALSE(threw) << c.text << " (way " << n << ")";
                EXPECT_EQ(got, expect) << c.text << " (way " << n << ")";
            }
            ++checked;
        }
    }
    AssertHandler = savedHandler;
    if (std::system(("rm -rf " + d).c_str()) != 0)
        ADD_FAILURE() << "could not remove " << d;
    // The grid gives 20277 builder calls and the chains 21, so 20298 in all; the bound catches a
    // sweep that has lost a larger share of them.
    EXPECT_GT(checked, 20000) << checked;
}
} // namespace

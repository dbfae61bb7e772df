// The first-level opcode tables of the micro instruction set. Every entry starts as the
// unknown-opcode emitter; the instruction translators take their entries.

#include "Utilities/Console.h"
#include "x86/microVU/MicroVuCompiler.h"
#include "x86/microVU/MicroVuLower.h"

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

namespace
{
struct Entry
{
    u32 index;
    MicroVUOpFn fn;
};

template <size_t N, size_t M>
constexpr std::array<MicroVUOpFn, N> lowerTable(const Entry (&entries)[M])
{
    std::array<MicroVUOpFn, N> t = filledWith<N>(mVUunknownLowerOp);
    for (const Entry& e : entries)
        t[e.index] = e.fn;
    return t;
}

// Extension tables by bits 6-10.
constexpr Entry ext0Entries[] = {{0x0C, mVUlowerMOVE},    {0x0D, mVUlowerLQI},    {0x0E, mVUlowerDIV},
                                 {0x0F, mVUlowerMTIR},    {0x10, mVUlowerRNEXT},  {0x19, mVUlowerMFP},
                                 {0x1A, mVUlowerXTOP},    {0x1B, mVUlowerXGKICK}, {0x1C, mVUlowerESADD},
                                 {0x1D, mVUlowerEATANxy}, {0x1E, mVUlowerESQRT},  {0x1F, mVUlowerESIN}};
constexpr Entry ext1Entries[] = {{0x0C, mVUlowerMR32},   {0x0D, mVUlowerSQI},     {0x0E, mVUlowerSQRT},
                                 {0x0F, mVUlowerMFIR},   {0x10, mVUlowerRGET},    {0x1A, mVUlowerXITOP},
                                 {0x1C, mVUlowerERSADD}, {0x1D, mVUlowerEATANxz}, {0x1E, mVUlowerERSQRT},
                                 {0x1F, mVUlowerEATAN}};
constexpr Entry ext2Entries[] = {{0x0D, mVUlowerLQD},   {0x0E, mVUlowerRSQRT}, {0x0F, mVUlowerILWR},
                                 {0x10, mVUlowerRINIT}, {0x1C, mVUlowerELENG}, {0x1D, mVUlowerESUM},
                                 {0x1E, mVUlowerERCPR}, {0x1F, mVUlowerEEXP}};
constexpr Entry ext3Entries[] = {{0x0D, mVUlowerSQD},  {0x0E, mVUlowerWAITQ},  {0x0F, mVUlowerISWR},
                                 {0x10, mVUlowerRXOR}, {0x1C, mVUlowerERLENG}, {0x1E, mVUlowerWAITP}};

constexpr std::array<MicroVUOpFn, 32> mVUlowerExt0Table = lowerTable<32>(ext0Entries);
constexpr std::array<MicroVUOpFn, 32> mVUlowerExt1Table = lowerTable<32>(ext1Entries);
constexpr std::array<MicroVUOpFn, 32> mVUlowerExt2Table = lowerTable<32>(ext2Entries);
constexpr std::array<MicroVUOpFn, 32> mVUlowerExt3Table = lowerTable<32>(ext3Entries);

template <const std::array<MicroVUOpFn, 32>& Table>
void extension(MicroVUState& mVU, int pass)
{
    Table[(mVU.code >> 6) & 31](mVU, pass);
}

// Bits 0-5 of the lower word under root entry 0x40.
constexpr Entry opEntries[] = {{0x30, mVUlowerIADD},
                               {0x31, mVUlowerISUB},
                               {0x32, mVUlowerIADDI},
                               {0x34, mVUlowerIAND},
                               {0x35, mVUlowerIOR},
                               {0x3C, extension<mVUlowerExt0Table>},
                               {0x3D, extension<mVUlowerExt1Table>},
                               {0x3E, extension<mVUlowerExt2Table>},
                               {0x3F, extension<mVUlowerExt3Table>}};
constexpr std::array<MicroVUOpFn, 64> mVUlowerOpTable = lowerTable<64>(opEntries);

void opTable(MicroVUState& mVU, int pass)
{
    mVUlowerOpTable[mVU.code & 0x3F](mVU, pass);
}

// Bits 25-31 of the lower word.
constexpr Entry rootEntries[] = {
    {0x00, mVUlowerLQ},     {0x01, mVUlowerSQ},     {0x04, mVUlowerILW},   {0x05, mVUlowerISW},
    {0x08, mVUlowerIADDIU}, {0x09, mVUlowerISUBIU}, {0x10, mVUlowerFCEQ},  {0x11, mVUlowerFCSET},
    {0x12, mVUlowerFCAND},  {0x13, mVUlowerFCOR},   {0x14, mVUlowerFSEQ},  {0x15, mVUlowerFSSET},
    {0x16, mVUlowerFSAND},  {0x17, mVUlowerFSOR},   {0x18, mVUlowerFMEQ},  {0x1A, mVUlowerFMAND},
    {0x1B, mVUlowerFMOR},   {0x1C, mVUlowerFCGET},  {0x20, mVUlowerB},     {0x21, mVUlowerBAL},
    {0x24, mVUlowerJR},     {0x25, mVUlowerJALR},   {0x28, mVUlowerIBEQ},  {0x29, mVUlowerIBNE},
    {0x2C, mVUlowerIBLTZ},  {0x2D, mVUlowerIBGTZ},  {0x2E, mVUlowerIBLEZ}, {0x2F, mVUlowerIBGEZ},
    {0x40, opTable}};
} // namespace

std::array<MicroVUOpFn, 64> mVUupperOps = filledWith<64>(mVUunknownUpperOp);
std::array<MicroVUOpFn, 128> mVUlowerOps = lowerTable<128>(rootEntries);

bool mVUtranslatorsBuilt = false;

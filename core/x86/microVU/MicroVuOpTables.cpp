// The first-level opcode tables of the micro instruction set. Every entry starts as the
// unknown-opcode emitter; the instruction translators take their entries.

#include "Utilities/Console.h"
#include "x86/microVU/MicroVuCompiler.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86/microVU/MicroVuUpper.h"

namespace
{
// Both unknown-opcode emitters end here. The analysis pass marks the instruction's record and the
// emit pass logs the word and its address while compiling. Neither emits host code, and any other
// pass value does nothing.
void reportUnknown(MicroVUState& mVU, int pass)
{
    // Marking without logging means an opcode that goes through both passes is reported once, at
    // emission.
    if (pass == mVUpassAnalyze)
        mVUinfo(mVU).badOpcode = true;
    else if (pass == mVUpassEmit)
        Console.WriteError("microVU%d: Unknown Micro VU opcode called (%x) [%04x]\n", mVU.index, mVU.code,
                           mVUpairAddress(mVU, mVU.wordPos));
}

// A dispatcher calls the entry it finds without a null check, so every slot has to hold a
// function. Filling the whole array first lets a sparse table name only the encodings that exist.
template <size_t N>
constexpr std::array<MicroVUOpFn, N> filledWith(MicroVUOpFn fn)
{
    // The braces are needed: a constexpr function before C++20 may not leave a local
    // uninitialised.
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
// One occupied slot of a sparse table. Slots that no Entry names keep the unknown-opcode emitter.
struct Entry
{
    u32 index;
    MicroVUOpFn fn;
};

// N is given by the caller and must cover every value the dispatcher's mask lets through: 32 for
// five bits, 64 for six, 128 for seven. M is deduced from the entry list.
template <size_t N, size_t M>
constexpr std::array<MicroVUOpFn, N> lowerTable(const Entry (&entries)[M])
{
    std::array<MicroVUOpFn, N> t = filledWith<N>(mVUunknownLowerOp);
    // If an index appears twice, the later entry silently wins. For the constexpr tables below, an
    // index of N or more is an error at compile time.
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
// Macro mode numbers the same operations as column * 4 + code bits 0-1, so RINIT, column 0x10 of
// this table, is 0x10 * 4 + 2 = 66 in special2Entry. An operation added here does not appear there
// by itself.
constexpr Entry ext2Entries[] = {{0x0D, mVUlowerLQD},   {0x0E, mVUlowerRSQRT}, {0x0F, mVUlowerILWR},
                                 {0x10, mVUlowerRINIT}, {0x1C, mVUlowerELENG}, {0x1D, mVUlowerESUM},
                                 {0x1E, mVUlowerERCPR}, {0x1F, mVUlowerEEXP}};
constexpr Entry ext3Entries[] = {{0x0D, mVUlowerSQD},  {0x0E, mVUlowerWAITQ},  {0x0F, mVUlowerISWR},
                                 {0x10, mVUlowerRXOR}, {0x1C, mVUlowerERLENG}, {0x1E, mVUlowerWAITP}};

constexpr std::array<MicroVUOpFn, 32> mVUlowerExt0Table = lowerTable<32>(ext0Entries);
constexpr std::array<MicroVUOpFn, 32> mVUlowerExt1Table = lowerTable<32>(ext1Entries);
constexpr std::array<MicroVUOpFn, 32> mVUlowerExt2Table = lowerTable<32>(ext2Entries);
constexpr std::array<MicroVUOpFn, 32> mVUlowerExt3Table = lowerTable<32>(ext3Entries);

// The table is a template argument, so each instantiation is a separate function with the plain
// emitter signature and can sit in opEntries like any instruction. That requires the table to have
// static storage.
template <const std::array<MicroVUOpFn, 32>& Table>
void extension(MicroVUState& mVU, int pass)
{
    // For a word ending in 0x37D, bits 0-5 are 0x3D and select the second extension table. Bits
    // 6-10 are then 0x0D, which gives SQI.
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

// Middle step of the lower decode: root entry 0x40 leads here, and 0x3C-0x3F lead on to an
// extension table. The pass is handed down unchanged and the lookup is repeated for each pass, so
// mVU.code must hold the same word in all of them.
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

// Macro mode indexes mVUupperOps only below 48 and treats FD index 43 as a bad opcode itself, so
// it does not reach these entries.
constexpr MicroVUOpFn unk = mVUunknownUpperOp;

// Broadcast forms: four entries, the field in code bits 0-1.
template <int Kind, bool AccDest, int ClampFull, int ClampPartial = ClampFull>
constexpr MicroVUOpFn bc = mVUupperArithOp<mVUformBroadcast, Kind, AccDest, ClampFull, ClampPartial>;
// ClampPartial follows ClampFull when left out: arith<F, Add> passes 0 and 0, while arith<F, Mul,
// false, 3, 2> passes 3 and 2.
template <int Form, int Kind, bool AccDest = false, int ClampFull = 0, int ClampPartial = ClampFull>
constexpr MicroVUOpFn arith = mVUupperArithOp<Form, Kind, AccDest, ClampFull, ClampPartial>;
// Kind 0 and 1 take the rows that follow the same pattern as Add and Sub: rows 2 and 3 beside rows
// 0 and 1, and rows 8 to 11 of the second FD table beside those of the first.
template <int Form, int Kind, int Clamp = 0>
constexpr MicroVUOpFn accMulAdd = mVUupperAccMulAddOp<Form, Kind, Clamp>;
template <int Form, int Clamp = 0>
constexpr MicroVUOpFn mulAdd = mVUupperMulAddOp<Form, Clamp>;
template <int Form>
constexpr MicroVUOpFn mulSub = mVUupperMulSubOp<Form>;

constexpr int B = mVUformBroadcast, F = mVUformFt, I = mVUformI, Q = mVUformQ;
constexpr int Add = mVUarithAdd, Sub = mVUarithSub, Mul = mVUarithMul, Max = mVUarithMax, Mini = mVUarithMini,
              AddFix = mVUarithAddFix;

// Rows 0-3 and 6 of the FD tables are broadcast families: the column is the field.
constexpr std::array<MicroVUOpFn, 32> fdTable(MicroVUOpFn row7, MicroVUOpFn row8, MicroVUOpFn row9,
                                              MicroVUOpFn row10, MicroVUOpFn row11, MicroVUOpFn row4,
                                              MicroVUOpFn row5)
{
    // Rows 12 to 31 are never assigned and stay unknown.
    std::array<MicroVUOpFn, 32> t = filledWith<32>(unk);
    // Code bits 0-1 choose both the FD table and the broadcast field, so all four tables hold the
    // same emitter in these rows.
    t[0] = bc<Add, true, 0>;
    t[1] = bc<Sub, true, 0>;
    t[2] = accMulAdd<B, 0, 2>;
    t[3] = accMulAdd<B, 1, 0>;
    // Rows 4 and 5 are the last two parameters, after row 11. All parameters have one type, so the
    // compiler does not notice a swapped pair.
    t[4] = row4;
    t[5] = row5;
    t[6] = bc<Mul, true, 2>;
    // Row 7 completes the index arithmetic macro mode relies on: its index 31 gives table 31 & 3 =
    // 3 and row 31 / 4 = 7, which is CLIP.
    t[7] = row7;
    t[8] = row8;
    t[9] = row9;
    t[10] = row10;
    t[11] = row11;
    return t;
}
} // namespace

// Index: code bits 0-5.
std::array<MicroVUOpFn, 64> mVUupperOps = {
    bc<Add, false, 0>,
    bc<Add, false, 0>,
    bc<Add, false, 0>,
    bc<Add, false, 0>, // 0x00 ADDbc
    bc<Sub, false, 3, 0>,
    bc<Sub, false, 3, 0>,
    bc<Sub, false, 3, 0>,
    bc<Sub, false, 3, 0>, // 0x04 SUBbc
    mulAdd<B, 2>,
    mulAdd<B, 2>,
    mulAdd<B, 2>,
    mVUupperMADDw, // 0x08 MADDbc
    mulSub<B>,
    mulSub<B>,
    mulSub<B>,
    mulSub<B>, // 0x0C MSUBbc
    bc<Max, false, 0>,
    bc<Max, false, 0>,
    bc<Max, false, 0>,
    bc<Max, false, 0>, // 0x10 MAXbc
    bc<Mini, false, 0>,
    bc<Mini, false, 0>,
    bc<Mini, false, 0>,
    bc<Mini, false, 0>, // 0x14 MINIbc
    bc<Mul, false, 3, 2>,
    bc<Mul, false, 3, 2>,
    bc<Mul, false, 3, 2>,
    bc<Mul, false, 3, 2>,       // 0x18 MULbc
    arith<Q, Mul, false, 3, 2>, // 0x1C MULq
    arith<I, Max>,              // 0x1D MAXi
    arith<I, Mul, false, 3, 2>, // 0x1E MULi
    arith<I, Mini>,             // 0x1F MINIi
    arith<Q, Add>,              // 0x20 ADDq
    mulAdd<Q>,                  // 0x21 MADDq
    arith<I, AddFix>,           // 0x22 ADDi
    mulAdd<I>,                  // 0x23 MADDi
    arith<Q, Sub, false, 3, 0>, // 0x24 SUBq
    mulSub<Q>,                  // 0x25 MSUBq
    arith<I, Sub, false, 3, 0>, // 0x26 SUBi
    mulSub<I>,                  // 0x27 MSUBi
    arith<F, Add>,              // 0x28 ADD
    mulAdd<F>,                  // 0x29 MADD
    arith<F, Mul, false, 3, 2>, // 0x2A MUL
    arith<F, Max>,              // 0x2B MAX
    arith<F, Sub, false, 3, 0>, // 0x2C SUB
    mulSub<F>,                  // 0x2D MSUB
    mVUupperOPMSUB,             // 0x2E
    arith<F, Mini>,             // 0x2F MINI
    unk,
    unk,
    unk,
    unk,
    unk,
    unk,
    unk,
    unk,
    unk,
    unk,
    unk,
    unk, // 0x30-0x3B
    mVUupperFdDispatch0,
    mVUupperFdDispatch1,
    mVUupperFdDispatch2,
    mVUupperFdDispatch3, // 0x3C-0x3F
};

// Index: code bits 6-10, one table per code bits 0-1.
const std::array<MicroVUOpFn, 32> mVUupperFdTables[4] = {
    fdTable(arith<Q, Mul, true>, arith<Q, Add, true>, arith<Q, Sub, true>, arith<F, Add, true>,
            arith<F, Sub, true>, mVUupperITOFOp<nullptr>, mVUupperFTOIOp<nullptr>),
    fdTable(mVUupperABS, accMulAdd<Q, 0>, accMulAdd<Q, 1>, accMulAdd<F, 0>, accMulAdd<F, 1>,
            mVUupperITOFOp<mVUitofScale4>, mVUupperFTOIOp<mVUftoiScale4>),
    fdTable(arith<I, Mul, true>, arith<I, Add, true>, arith<I, Sub, true>, arith<F, Mul, true>,
            mVUupperOPMULA, mVUupperITOFOp<mVUitofScale12>, mVUupperFTOIOp<mVUftoiScale12>),
    fdTable(mVUupperCLIP, accMulAdd<I, 0>, accMulAdd<I, 1>, unk, mVUupperNOP, mVUupperITOFOp<mVUitofScale15>,
            mVUupperFTOIOp<mVUftoiScale15>),
};

// The entries are constants and lowerTable is constexpr, so the table is filled before any dynamic
// initialisation runs. Of the 128 slots, those not listed report an unknown opcode.
std::array<MicroVUOpFn, 128> mVUlowerOps = lowerTable<128>(rootEntries);

// The VIF unpack, interpreted and generated, against VU memory images the test computes on its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sys/mman.h>
#include <vector>

#include "DMA/Dmac.h"
#include "Hw/Hw.h"
#include "Utilities/PageFaultSource.h"
#include "VIF/Vif.h"
#include "VIF/VifUnpack.h"
#include "VU/VuMemory.h"
#include "x86/VifUnpack.h"
#include "core/x86/Disassembly.h"
#include "x86emitter.h"

namespace
{
// Builds UNPACK cases, works out with plain loops the memory and ROW each must leave, then runs
// them through the unit and compares. One UnpackCase drives both sides: expectedImage reads its
// fields directly, while setUp writes the same fields to the registers and unit state before feed
// or interpret supplies the data. check joins the two and has to fill and copy memory before the
// unpack runs. The units, their code caches and the vuDataMem pointers are global, so the fixture
// redirects and resets them around each test. caseTable supplies seeded combinations for the table
// and command tests; the other tests pin single rules such as splitting, wrapping and routine
// sharing.
constexpr u32 VifRegBase[2] = {0x10003800, 0x10003C00};
// Indexed by unit: 256 quadwords for unit 0 and 1024 for unit 1. expectedImage wraps destinations
// at these sizes.
constexpr u32 MemBytes[2] = {0x1000, 0x4000};
// Bytes per element, indexed by the low four command bits. Bits 2-3 give the component count less
// one and bits 0-1 the width, so 9 is three halfwords, 6 bytes. Zero marks the formats that do not
// exist (3, 7, 11); 15 packs four fields into 2 bytes.
constexpr u32 ElementBytes[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};
// The formats with a nonzero entry in ElementBytes.
constexpr u32 Formats[] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15};

// One UNPACK: the VIFcode fields and the registers it runs with.
struct UnpackCase
{
    int unit = 1;
    u32 format = 12;
    bool usn = false;
    bool masked = false;
    // 0 stores the value, 1 stores value plus ROW, 2 adds the value into ROW and stores the sum,
    // and 3 acts as 0.
    u32 mode = 0;
    // With CL above WL, CL - WL quadwords are skipped after every WL writes. With CL below WL, the
    // last WL - CL writes of a block are fill cycles that take no data.
    u32 cl = 4, wl = 4;
    u32 num = 4;  // 0 stands for 256
    u32 addr = 0; // quadwords
    bool flg = false;
    u32 tops = 0;
    // Two bits per field, one byte per write cycle, lowest byte for cycle 0: 0 is data, 1 ROW, 2
    // COL, 3 leaves memory alone.
    u32 mask = 0;
    u32 row[4] = {};
    u32 col[4] = {};
    std::vector<u32> data;

    // The defaults give 0x6C040000: command 0x60 | 12, NUM 4, address 0. A NUM of 256 is cut to 0,
    // which means 256 again.
    u32 code() const
    {
        return (0x60u | (masked ? 0x10 : 0) | format) << 24 | (num & 0xFF) << 16 | (flg ? 0x8000u : 0) |
               (usn ? 0x4000u : 0) | (addr & 0x3FF);
    }
    u32 vectors() const { return num ? num : 256; }
    // Fill cycles take no input, so only CL elements per block of WL count, plus those of a
    // partial last block. CL 2, WL 5, NUM 8 needs 2 * 1 + min(2, 3) = 4 elements. The total is
    // rounded up to whole words. WL 0 never reaches the division, because an unsigned CL cannot be
    // below it.
    u32 dataWords() const
    {
        const u32 n = vectors();
        const u32 elements = cl < wl ? cl * (n / wl) + std::min(cl, n % wl) : n;
        return (elements * ElementBytes[format] + 3) / 4;
    }
};

// --- The image the unpack must leave, computed vector by vector from the rules. ---

u32 readComponent(const std::vector<u8>& bytes, u32 at, u32 width, bool usn)
{
    u32 v = 0;
    // Little-endian assembly. Bytes past the end of the data count as zero, which elementFields
    // and fill cycles rely on.
    for (u32 b = 0; b < width; ++b)
        v |= u32(at + b < bytes.size() ? bytes[at + b] : 0) << (8 * b);
    // Sign extension: a one-byte 0x80 becomes 0xFFFFFF80. The width test comes first because
    // shifting a u32 by 32 is undefined.
    if (!usn && width < 4 && (v >> (8 * width - 1)) & 1)
        v |= ~0u << (8 * width);
    return v;
}

// Expands one packed element into the four words of a quadword, before mask, ROW or mode are
// applied.
void elementFields(const UnpackCase& c, const std::vector<u8>& bytes, u32 element, u32 out[4])
{
    const u32 at = element * ElementBytes[c.format];
    if (c.format == 15)
    {
        // 5-5-5-1 bits, each moved to the top of a byte: 0x801F gives 0xF8, 0, 0, 0x80. USN plays
        // no part here.
        const u32 v = readComponent(bytes, at, 2, true);
        out[0] = (v & 0x1F) << 3;
        out[1] = ((v >> 5) & 0x1F) << 3;
        out[2] = ((v >> 10) & 0x1F) << 3;
        out[3] = (v >> 15) << 7;
        return;
    }
    // The low format bits 0, 1, 2 give widths of 4, 2, 1 bytes.
    const u32 width = 4 >> (c.format & 3);
    u32 comp[4];
    // Four components are read even where the element holds fewer. For a three-component format
    // the fourth is therefore the first component of the next element, or zero after the last one.
    for (u32 j = 0; j < 4; ++j)
        comp[j] = readComponent(bytes, at + j * width, width, c.usn);
    switch (c.format >> 2)
    {
        case 0:
            out[0] = out[1] = out[2] = out[3] = comp[0];
            break;
        case 1:
            // Two components repeat as x, y, x, y.
            out[0] = out[2] = comp[0], out[1] = out[3] = comp[1];
            break;
        // Three- and four-component formats share this path, so the fourth field of a
        // three-component element is the value read from beyond it.
        default:
            std::copy(comp, comp + 4, out);
            break;
    }
}

// Applies the case to mem, which must already hold the contents from before the unpack, since
// masked and skipped parts keep them. row enters as the initial ROW and leaves as the final one;
// only mode 2 changes it.
void expectedImage(const UnpackCase& c, std::vector<u8>& mem, u32 row[4])
{
    std::vector<u8> bytes(c.data.size() * 4);
    std::memcpy(bytes.data(), c.data.data(), bytes.size());
    const u32 memQw = MemBytes[c.unit] / 16;
    // Unit 1 adds TOPS when FLG is set and keeps 10 bits: 0x300 + 0x200 gives quadword 0x100. Unit
    // 0 ignores FLG and keeps 8 bits.
    const u32 startQw = c.unit ? (c.addr + (c.flg ? c.tops : 0)) & 0x3FF : c.addr & 0xFF;
    // WL 0 is computed as CL 1, WL 1: consecutive writes, one element each. This also keeps the
    // divisions below defined.
    const u32 wl = c.wl ? c.wl : 1, cl = c.wl ? c.cl : 1;
    const bool fill = cl < wl;
    for (u32 i = 0; i < c.vectors(); ++i)
    {
        const u32 block = i / wl, pos = i % wl;
        u32 qw, element;
        bool fillCycle = false;
        if (!fill)
            qw = startQw + block * cl + pos, element = i;
        else
        {
            qw = startQw + i;
            fillCycle = pos >= cl;
            // All fill cycles of a block name the next unread element without consuming it. With
            // CL 1, WL 3, vectors 1 and 2 both see element 1, which vector 3 then really takes.
            // With CL 0 it stays element 0 of empty data, so zeros.
            element = block * cl + std::min(pos, cl);
        }
        u32 value[4];
        elementFields(c, bytes, element, value);
        // Cycles from the fourth on share the last mask byte and the last COL word.
        const u32 cyc = std::min<u32>(pos, 3);
        // ROW arithmetic is left out for fill cycles and format 15, and undefined mode 3 stores
        // plainly.
        const u32 mode = (fillCycle || c.format == 15 || c.mode == 3) ? 0 : c.mode;
        // Quadwords past the end of data memory come round to its start.
        u32* dest = reinterpret_cast<u32*>(mem.data() + (qw % memQw) * 16);
        for (u32 f = 0; f < 4; ++f)
        {
            // Fill cycles go through MASK even when the command is unmasked. For a mask byte 0x1B,
            // fields 0 to 3 get the codes 3, 2, 1, 0: untouched, COL, ROW, data.
            const u32 m = (c.masked || fillCycle) ? (c.mask >> (8 * cyc + 2 * f)) & 3 : 0;
            if (m == 0)
            {
                // ROW is updated before the store, so memory receives the new sum. Fields masked
                // to another source do not add to ROW.
                if (mode == 2)
                    row[f] += value[f];
                dest[f] = mode == 0 ? value[f] : mode == 1 ? value[f] + row[f] : row[f];
            }
            else if (m == 1)
                dest[f] = row[f];
            else if (m == 2)
                dest[f] = c.col[cyc];
        }
    }
}

// --- Running an UNPACK through the unit. ---

class VifUnpackTest : public ::testing::Test
{
protected:
    // The code reserves are made once for the suite; SetUp only resets them for each test.
    static void SetUpTestSuite()
    {
        createPageFaultEvents();
        nVifReserve(0);
        nVifReserve(1);
    }

    // Points the unit at this fixture's memory and regenerates the fixed table and both caches for
    // m_host, so no routine or partial data survives from another test.
    void SetUp() override
    {
        m_savedMem[0] = vuDataMem[0];
        m_savedMem[1] = vuDataMem[1];
        vuDataMem[0] = m_mem[0];
        vuDataMem[1] = m_mem[1];
        m_host.Identify();
        nVifBuildFixedTable(m_host);
        for (int i = 0; i < 2; ++i)
        {
            nVifReset(i, m_host);
            nVif[i].partialSize = 0;
        }
        // Clears command, cycle position and ROW/COL left by the previous test. The hardware
        // registers are not cleared here; setUp(c) writes the ones a case uses.
        vif0State = {};
        vif1State = {};
    }

    void TearDown() override
    {
        // m_mem dies with the fixture, so the global pointers must not keep pointing into it.
        vuDataMem[0] = m_savedMem[0];
        vuDataMem[1] = m_savedMem[1];
        // Rebuilt without m_host, because useSse2Forms may have left code generated for a reduced
        // feature set.
        nVifBuildFixedTable();
        nVifReset(0);
        nVifReset(1);
    }

    // Without SSE4.1 forms from here on.
    void useSse2Forms()
    {
        m_host.HostCpuFeatureBits &= ~(1u << 30);
        // The forms are chosen when code is generated, so clearing the bit takes effect only
        // through rebuilding the table and resetting both units.
        nVifBuildFixedTable(m_host);
        nVifReset(0, m_host);
        nVifReset(1, m_host);
    }

    static VifUnitState& unitState(int unit) { return unit ? vif1State : vif0State; }
    static void setReg(int unit, u32 offset, u32 value) { setEeHwWord(VifRegBase[unit] + offset, value); }
    static u32 reg(int unit, u32 offset) { return eeHwWord(VifRegBase[unit] + offset); }

    // Equal seeds give equal bytes, so a test can restore the memory its expected image was
    // computed from. Random contents also expose stray writes outside the destination.
    void fillMemory(int unit, u32 seed)
    {
        std::mt19937 rng(seed);
        for (u32 i = 0; i < MemBytes[unit]; ++i)
            m_mem[unit][i] = static_cast<u8>(rng());
    }
    std::vector<u8> memory(int unit) const { return {m_mem[unit], m_mem[unit] + MemBytes[unit]}; }

    // Registers, ROW/COL and the set-up of the UNPACK.
    void setUp(const UnpackCase& c)
    {
        VifUnitState& u = unitState(c.unit);
        // CYCLE holds WL in the second byte and CL in the first. All these registers are written
        // before the setup call, which works out the data size and destination.
        setReg(c.unit, 0x40, c.wl << 8 | c.cl);
        setReg(c.unit, 0x50, c.mode);
        setReg(c.unit, 0x70, c.mask);
        setReg(c.unit, 0x80, c.code());
        setReg(c.unit, 0xC0, c.tops);
        std::copy(c.row, c.row + 4, u.row);
        std::copy(c.col, c.col + 4, u.col);
        u.activeCmd = c.code() >> 24;
        const u32 code = c.code();
        c.unit ? vif1UnpackSetup(&code) : vif0UnpackSetup(&code);
    }

    // The data handler, fed in pieces of the given sizes in words (the rest in one last piece).
    void feed(const UnpackCase& c, std::vector<u32> pieces)
    {
        // Each call must consume exactly what it is offered. Words beyond a call's piece exist in
        // the array but packetWordsLeft hides them from the handler.
        VifUnitState& u = unitState(c.unit);
        u32 at = 0;
        const u32 words = u32(c.data.size());
        for (u32 size : pieces)
        {
            // A piece that would reach the end is left to the final call. With 16 words and pieces
            // of 4, the loop sends three and the final call the last 4. An unpack without data
            // still gets one call, with zero words.
            if (at + size >= words)
                break;
            u.packetWordsLeft = size;
            ASSERT_EQ(nVifUnpack(c.unit, reinterpret_cast<const u8*>(c.data.data() + at)), size);
            at += size;
        }
        u.packetWordsLeft = words - at;
        ASSERT_EQ(nVifUnpack(c.unit, reinterpret_cast<const u8*>(c.data.data() + at)), words - at);
        // After the last word the command is closed, NUM has counted down to zero and no partial
        // data stays behind.
        EXPECT_EQ(u.activeCmd, 0u);
        EXPECT_EQ(u.dataWordsLeft, 0u);
        EXPECT_EQ(reg(c.unit, 0x60), 0u);
        EXPECT_EQ(nVif[c.unit].partialSize, 0u);
    }

    // The interpreter loop on the whole data, as the data handler runs it for a wrapping range.
    void interpret(const UnpackCase& c)
    {
        // Sixteen zero bytes follow the data, so a read beyond the last element finds what
        // readComponent assumes there. They also keep the buffer non-empty for CL 0.
        std::vector<u8> source(c.data.size() * 4 + 16, 0);
        std::memcpy(source.data(), c.data.data(), c.data.size() * 4);
        c.unit ? vif1UnpackLoop(source.data()) : vif0UnpackLoop(source.data());
        EXPECT_EQ(reg(c.unit, 0x60), 0u);
    }

    enum class Path
    {
        Interpreted,
        Generated,
        Handler, // the data handler in one piece, whichever way it goes
        QuadwordPieces,
        QuadwordPiecesAfterCode, // the first piece is the 3 words after the VIFcode's quadword
    };

    // Runs c on memory filled from seed; checks the image and ROW against the computed ones.
    void check(const UnpackCase& c, Path path, u32 seed, const char* what)
    {
        // The order matters: fill, copy, compute the expected image on the copy, and only then run
        // the unit on the real memory.
        fillMemory(c.unit, seed);
        std::vector<u8> expected = memory(c.unit);
        u32 row[4];
        std::copy(c.row, c.row + 4, row);
        expectedImage(c, expected, row);

        // Emptying the cache makes this case compile its own routine, which the recWritePos check
        // below depends on.
        if (path == Path::Generated)
            nVifReset(c.unit, m_host);
        setUp(c);
        // The unit's word count must agree with the one the data was sized from, or feed would cut
        // it wrongly.
        ASSERT_EQ(unitState(c.unit).dataWordsLeft, c.dataWords());
        const u8* const cacheStart = nVif[c.unit].recWritePos;
        switch (path)
        {
            case Path::Interpreted:
                interpret(c);
                break;
            case Path::Generated:
            case Path::Handler:
                feed(c, {});
                break;
            case Path::QuadwordPieces:
                // 256 pieces of 4 words cover the largest unpack, 256 vectors of 16 bytes or 1024
                // words; feed drops the surplus.
                feed(c, std::vector<u32>(256, 4));
                break;
            case Path::QuadwordPiecesAfterCode:
            {
                std::vector<u32> pieces(257, 4);
                pieces[0] = 3;
                feed(c, pieces);
                break;
            }
        }
        if (path == Path::Generated)
        {
            EXPECT_GT(nVif[c.unit].recWritePos, cacheStart) << what << ": no routine was compiled";
        }
        const std::vector<u8> got = memory(c.unit);
        // Compares all of the unit's memory, not just the destination, and reports only the first
        // differing quadword.
        for (u32 qw = 0; qw < MemBytes[c.unit] / 16; ++qw)
            if (std::memcmp(&got[qw * 16], &expected[qw * 16], 16) != 0)
            {
                const u32* g = reinterpret_cast<const u32*>(&got[qw * 16]);
                const u32* e = reinterpret_cast<const u32*>(&expected[qw * 16]);
                ADD_FAILURE() << what << ": quadword 0x" << std::hex << qw << " is " << g[0] << " " << g[1]
                              << " " << g[2] << " " << g[3] << ", expected " << e[0] << " " << e[1] << " "
                              << e[2] << " " << e[3];
                return;
            }
        EXPECT_TRUE(std::equal(row, row + 4, unitState(c.unit).row)) << what << ": ROW";
    }

    // Both buffers have unit 1's size; unit 0 uses the first 0x1000 bytes of its own.
    alignas(16) u8 m_mem[2][0x4000];
    u8* m_savedMem[2] = {};
    HostCpuInfo m_host{HostCpuid, ReadHostAffinityMasks}; // the host the routines are generated for
};

// Every format, USN, mask flag, mode (with the undefined 3) and a set of write cycles, NUMs and
// masks, seeded so a failure can be replayed.
std::vector<UnpackCase> caseTable()
{
    struct Cycle
    {
        u32 cl, wl;
    };
    // Equal, skipping and filling cycles. {2, 5} runs past the fourth cycle and so reuses the last
    // mask byte, {0, 2} is all fill, and {0, 0} is the WL 0 case.
    constexpr Cycle cycles[] = {{4, 4}, {1, 1}, {4, 2}, {3, 1}, {1, 3}, {2, 5}, {0, 2}, {0, 0}};
    // n advances once per cycle entry and both lists have eight entries, so each cycle always
    // meets the same NUM and unit: {1, 3} always runs with 64 on unit 0. Changing either list's
    // length changes this pairing.
    constexpr u32 nums[] = {1, 3, 8, 21, 64, 0, 5, 2};
    std::mt19937 rng(1234);
    std::vector<UnpackCase> table;
    u32 n = 0;
    // 13 formats * 2 * 2 * 4 modes * 8 cycles give 1664 cases. The random draws come in loop
    // order, so a new entry alters the data of the cases after it.
    for (u32 format : Formats)
        for (bool usn : {false, true})
            for (bool masked : {false, true})
                for (u32 mode = 0; mode < 4; ++mode)
                    for (const Cycle& cyc : cycles)
                    {
                        UnpackCase c;
                        c.unit = (n & 1) ? 1 : 0;
                        c.format = format;
                        c.usn = usn;
                        c.masked = masked;
                        c.mode = mode;
                        c.cl = cyc.cl;
                        c.wl = cyc.wl;
                        c.num = nums[n % 8];
                        // VU0 has 256 quadwords: keep its vectors and skips inside for the generated path.
                        if (c.unit == 0 && c.vectors() > 21 && c.cl > c.wl)
                            c.num = 21;
                        c.mask = rng();
                        for (u32& v : c.row)
                            v = rng();
                        for (u32& v : c.col)
                            v = rng();
                        // dataWords reads format, CL, WL and NUM, so these must be set by now.
                        c.data.resize(c.dataWords());
                        for (u32& w : c.data)
                            w = rng();
                        u32 span = 16 * c.vectors();
                        // Adds the gaps between blocks, with none after the last. CL 4, WL 2, NUM
                        // 8 spans 8 + 7 / 2 * 2 = 14 quadwords.
                        if (c.cl > c.wl && c.wl)
                            span = 16 * (c.vectors() + (c.vectors() - 1) / c.wl * (c.cl - c.wl));
                        // Starting below room keeps the whole span inside data memory; a wrapping
                        // range would compile no routine and fail the generated path.
                        const u32 room = (MemBytes[c.unit] - span) / 16;
                        c.addr = room ? rng() % room : 0;
                        table.push_back(c);
                        ++n;
                    }
    return table;
}

std::string describe(const UnpackCase& c)
{
    return "unit " + std::to_string(c.unit) + " format " + std::to_string(c.format) + (c.usn ? " usn" : "") +
           (c.masked ? " masked" : "") + " mode " + std::to_string(c.mode) + " CL " + std::to_string(c.cl) +
           " WL " + std::to_string(c.wl) + " NUM " + std::to_string(c.num) + " addr " +
           std::to_string(c.addr);
}

} // namespace

class VifUnpackTableTest : public VifUnpackTest
{
protected:
    // Every run uses a fresh but repeatable memory seed. It stops at the first failing case, so
    // one fault does not flood the log.
    void runTable()
    {
        u32 seed = 0;
        for (const UnpackCase& c : caseTable())
        {
            const std::string what = describe(c);
            for (Path path :
                 {Path::Interpreted, Path::Generated, Path::QuadwordPieces, Path::QuadwordPiecesAfterCode})
            {
                const std::string name =
                    what + (path == Path::Interpreted      ? " (interpreted)"
                            : path == Path::Generated      ? " (generated)"
                            : path == Path::QuadwordPieces ? " (in quadwords)"
                                                           : " (in quadwords after the code)");
                check(c, path, ++seed, name.c_str());
                if (HasFailure())
                    return;
            }
        }
    }
};

// The same table as VIFcode streams that set the registers and then UNPACK, through the unit's
// command loop: in one block, and cut at every quadword.
class VifUnpackCommandTest : public VifUnpackTest
{
protected:
    // The commands before the data take 15 words, so the first data word is the last of the fourth
    // quadword. Cutting at quadwords therefore gives UNPACK one word first and then four at a
    // time.
    static std::vector<u32> stream(const UnpackCase& c)
    {
        std::vector<u32> w = {0x01u << 24 | c.wl << 8 | c.cl, 0x05u << 24 | c.mode, 0x20u << 24, c.mask,
                              0x30u << 24};
        w.insert(w.end(), c.row, c.row + 4);
        w.push_back(0x31u << 24);
        w.insert(w.end(), c.col, c.col + 4);
        w.push_back(c.code());
        w.insert(w.end(), c.data.begin(), c.data.end());
        // Pads to whole quadwords. The zeros follow the UNPACK's data, so the command must have
        // ended for them to be taken as commands.
        while (w.size() % 4)
            w.push_back(0); // NOP
        return w;
    }

    // Unlike check, this sets nothing directly: the cycle, mode, mask, ROW and COL all have to
    // arrive through the stream.
    void runThroughCommands(const UnpackCase& c, u32 pieceWords, u32 seed, const std::string& what)
    {
        fillMemory(c.unit, seed);
        std::vector<u8> expected = memory(c.unit);
        u32 row[4];
        std::copy(c.row, c.row + 4, row);
        expectedImage(c, expected, row);

        const std::vector<u32> w = stream(c);
        // A piece of 0x10000 words exceeds the longest stream, so the whole stream then goes in
        // one call.
        for (u32 at = 0; at < w.size(); at += pieceWords)
        {
            const u32 n = std::min<u32>(pieceWords, u32(w.size()) - at);
            const bool ran = c.unit ? vif1TransferData(&w[at], n, true) : vif0TransferData(&w[at], n, true);
            ASSERT_TRUE(ran) << what << ": the unit stalled";
        }
        EXPECT_EQ(unitState(c.unit).activeCmd, 0u) << what;
        EXPECT_EQ(memory(c.unit), expected) << what;
        EXPECT_TRUE(std::equal(row, row + 4, unitState(c.unit).row)) << what << ": ROW";
    }
};

TEST_F(VifUnpackCommandTest, TheTableThroughTheUnpackCommandWholeAndCutAtEveryQuadword)
{
    u32 seed = 0;
    for (const UnpackCase& c : caseTable())
    {
        const std::string what = describe(c);
        runThroughCommands(c, 0x10000, ++seed, what + " (one block)");
        // The second run needs no reset: the stream sets every register again and memory is
        // refilled under a new seed.
        runThroughCommands(c, 4, ++seed, what + " (cut at every quadword)");
        if (HasFailure())
            return;
    }
}

// Both forms run on a host with SSE4.1: the detected host first, then with the bit masked.
TEST_F(VifUnpackTableTest, EveryFormatMaskModeAndCycleMatchesTheComputedImage)
{
    const bool sse41 = __builtin_cpu_supports("sse4.1");
    // Compares the detection used for code generation with the compiler's own, so the table is
    // known to run the forms this host supports.
    EXPECT_EQ(nVif[0].hostSse41, sse41);
    EXPECT_EQ(nVif[1].hostSse41, sse41);
    runTable();
}

TEST_F(VifUnpackTableTest, EveryFormatMatchesWithoutSse41)
{
    useSse2Forms();
    // Confirms the cleared bit took effect; otherwise the table would just repeat the previous
    // test.
    EXPECT_FALSE(nVif[0].hostSse41);
    EXPECT_FALSE(nVif[1].hostSse41);
    runTable();
}

TEST_F(VifUnpackTest, SetUpGivesDataSizeNumAndDestination)
{
    struct Row
    {
        // The members up to tops are inputs and the last three are expected results. dataAddr is
        // in bytes, so quadword 0x10 becomes 0x100.
        int unit;
        u32 format, cl, wl, num, addr;
        bool flg;
        u32 tops;
        u32 dataWords, numReg, dataAddr;
    } rows[] = {
        {1, 12, 4, 2, 4, 0x10, false, 0, 16, 4, 0x100},      // skip: 4 elements
        {1, 12, 1, 4, 8, 0, false, 0, 8, 8, 0},              // fill: elements 0 and 1
        {1, 8, 4, 4, 5, 0, false, 0, 15, 5, 0},              // V3-32: 3 words each
        {1, 12, 4, 4, 0, 0, false, 0, 1024, 256, 0},         // NUM 0 is 256
        {1, 2, 4, 4, 3, 0, false, 0, 1, 3, 0},               // S-8: 3 bytes in one word
        {1, 15, 4, 4, 3, 0, false, 0, 2, 3, 0},              // V4-5: 6 bytes
        {1, 12, 4, 4, 1, 0x300, true, 0x200, 4, 1, 0x1000},  // FLG adds TOPS, wrapped to 10 bits
        {1, 12, 4, 4, 1, 0x300, false, 0x200, 4, 1, 0x3000}, // without FLG TOPS is not added
        {0, 12, 4, 4, 1, 0x3FF, false, 0, 4, 1, 0xFF0},      // VIF0 takes 8 address bits
        {1, 12, 0, 2, 7, 0, false, 0, 0, 7, 0},              // CL 0: nothing but fill cycles
    };
    for (const Row& r : rows)
    {
        UnpackCase c;
        c.unit = r.unit, c.format = r.format, c.cl = r.cl, c.wl = r.wl, c.num = r.num, c.addr = r.addr;
        c.flg = r.flg, c.tops = r.tops;
        setUp(c);
        const VifUnitState& u = unitState(r.unit);
        EXPECT_EQ(u.dataWordsLeft, r.dataWords) << "format " << r.format << " NUM " << r.num;
        EXPECT_EQ(reg(r.unit, 0x60), r.numReg) << "format " << r.format << " NUM " << r.num;
        EXPECT_EQ(u.dataAddr, r.dataAddr) << "format " << r.format << " addr " << r.addr;
        EXPECT_EQ(u.unpackCmd, c.code() >> 24);
        EXPECT_EQ(u.cycleIndex, 0u);
    }
}

TEST_F(VifUnpackTest, WriteLengthZeroWithCycleLengthSetDropsTheUnpack)
{
    UnpackCase c;
    c.cl = 2;
    c.wl = 0;
    setUp(c);
    // Setup itself ends the command, before any data arrives. WL 0 together with CL 0 is
    // different: the case table expects that to write.
    EXPECT_EQ(vif1State.activeCmd, 0u);
}

TEST_F(VifUnpackTest, SplitDataIsKeptAndCountedUntilItsLastWord)
{
    // Fill CL 1, WL 3: each element is followed by two filled vectors.
    UnpackCase c;
    // The all-ones mask makes the fill cycles leave memory alone, so only vectors 0, 3 and 6
    // change. Three elements make 12 words.
    c.format = 12, c.cl = 1, c.wl = 3, c.num = 9, c.mask = 0xFFFFFFFF;
    c.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    fillMemory(1, 7);
    const std::vector<u8> before = memory(1);
    setUp(c);
    vif1State.packetWordsLeft = 4;
    ASSERT_EQ(nVifUnpack(1, reinterpret_cast<const u8*>(&c.data[0])), 4u);
    // Only vector 0 is counted so far. Its two fill vectors wait, and cycleIndex 1 marks the first
    // of them as next.
    EXPECT_EQ(reg(1, 0x60), 8u);
    EXPECT_EQ(vif1State.cycleIndex, 1u);
    vif1State.packetWordsLeft = 4;
    ASSERT_EQ(nVifUnpack(1, reinterpret_cast<const u8*>(&c.data[4])), 4u);
    // The second element brings the count through vectors 1, 2 and 3, so 9 - 4 = 5 remain.
    EXPECT_EQ(reg(1, 0x60), 5u) << "one element per three cycles";
    EXPECT_EQ(vif1State.dataWordsLeft, 4u);
    // Two 16-byte elements are held back until the unpack can run as a whole.
    EXPECT_EQ(nVif[1].partialSize, 32u);
    EXPECT_EQ(memory(1), before) << "nothing is written before the last word";

    // The last piece arrives with more input behind it in its block.
    std::vector<u32> last = {9, 10, 11, 12, 0x11111111, 0x22222222};
    vif1State.packetWordsLeft = 6;
    // Of the six words offered only the four still owed are taken; the other two belong to
    // whatever follows.
    ASSERT_EQ(nVifUnpack(1, reinterpret_cast<const u8*>(last.data())), 4u);
    std::vector<u8> expected = before;
    u32 row[4] = {};
    expectedImage(c, expected, row);
    EXPECT_EQ(memory(1), expected);
}

TEST_F(VifUnpackTest, DataSplitAtEachQuadwordGivesTheSameImage)
{
    UnpackCase fill;
    // 12-byte elements make quadword cuts fall inside an element: the first leaves one element and
    // 4 bytes. The 40 vectors take 27 elements, or 81 words.
    fill.format = 8, fill.masked = true, fill.mode = 2, fill.cl = 2, fill.wl = 3, fill.num = 40,
    fill.addr = 3;
    UnpackCase bytes;
    // Single bytes with CL 4, WL 1: 77 vectors need only 20 words but spread over 305 quadwords.
    bytes.format = 2, bytes.cl = 4, bytes.wl = 1, bytes.num = 77, bytes.addr = 9;
    std::mt19937 rng(99);
    for (UnpackCase* c : {&fill, &bytes})
    {
        c->mask = rng();
        for (u32& v : c->row)
            v = rng();
        for (u32& v : c->col)
            v = rng();
        c->data.resize(c->dataWords());
        for (u32& w : c->data)
            w = rng();
        fillMemory(1, 5);
        std::vector<u8> expected = memory(1);
        u32 row[4];
        std::copy(c->row, c->row + 4, row);
        expectedImage(*c, expected, row);
        // The bound keeps both pieces non-empty; 81 words give cuts 1 to 20.
        for (u32 cut = 1; cut * 4 < c->data.size(); ++cut)
        {
            // Memory returns to the seed that expected was built on, and setUp reloads ROW, which
            // mode 2 changed in the previous round.
            fillMemory(1, 5);
            setUp(*c);
            feed(*c, {4 * cut});
            ASSERT_EQ(memory(1), expected) << "format " << c->format << " cut after quadword " << cut;
            ASSERT_TRUE(std::equal(row, row + 4, vif1State.row));
        }
    }
}

TEST_F(VifUnpackTest, RangesPastTheEndOfDataMemoryWrapThroughTheInterpreter)
{
    UnpackCase vu0;
    // Starting at 254, vectors 2 and 3 land on quadwords 0 and 1 of unit 0's 256.
    vu0.unit = 0, vu0.format = 12, vu0.masked = true, vu0.mode = 1, vu0.num = 4, vu0.addr = 254;
    vu0.mask = 0x1B1B1B1B;
    vu0.row[0] = 100, vu0.col[1] = 7;
    vu0.data.resize(16);
    for (u32 i = 0; i < 16; ++i)
        vu0.data[i] = 0x1000 * (i + 1);
    UnpackCase vu1;
    // The second vector wraps from quadword 0x3FF to 0.
    vu1.unit = 1, vu1.format = 0, vu1.num = 2, vu1.addr = 0x3FF, vu1.data = {5, 6};
    // Skip CL 4, WL 2 with NUM 5 reaches 9 quadwords (0, 1, 4, 5, 8): from 8 before the end it wraps.
    UnpackCase skip;
    skip.unit = 1, skip.format = 12, skip.cl = 4, skip.wl = 2, skip.num = 5, skip.addr = 0x3F8;
    skip.data.resize(skip.dataWords(), 0xABCD);
    for (UnpackCase* c : {&vu0, &vu1, &skip})
    {
        const u8* const cacheStart = nVif[c->unit].recWritePos;
        check(*c, Path::Handler, 3, "wrapping unpack");
        // An unmoved write position shows that no code was generated, while check has already
        // compared the result.
        EXPECT_EQ(nVif[c->unit].recWritePos, cacheStart) << "no routine for a range that wraps";
    }
}

TEST_F(VifUnpackTest, AFormatThatDoesNotExistWritesNothing)
{
    UnpackCase c;
    c.format = 3;
    c.num = 4;
    fillMemory(1, 11);
    const std::vector<u8> before = memory(1);
    setUp(c);
    EXPECT_EQ(vif1State.dataWordsLeft, 0u);
    // Eight words are on offer, yet the handler must take none and still close the command instead
    // of waiting for data.
    vif1State.packetWordsLeft = 8;
    const u32 words[8] = {};
    EXPECT_EQ(nVifUnpack(1, reinterpret_cast<const u8*>(words)), 0u);
    EXPECT_EQ(vif1State.activeCmd, 0u);
    EXPECT_EQ(memory(1), before);
}

TEST_F(VifUnpackTest, RoutinesAreSharedExactlyWhenNothingShapingThemDiffers)
{
    UnpackCase c;
    c.format = 12, c.num = 6;
    c.data.assign(24, 0x12345678);
    // Runs the unpack and tells from the cache's write position whether a new routine was needed.
    // The image is checked too, so a wrongly shared routine would also show up there.
    auto compiledBy = [&](u32 cl, u32 wl, bool masked, u32 mask)
    {
        c.cl = cl, c.wl = wl, c.masked = masked, c.mask = mask;
        const u8* const before = nVif[1].recWritePos;
        c.data.resize(c.dataWords(), 0x12345678);
        check(c, Path::Handler, 1, "sharing");
        return nVif[1].recWritePos != before;
    };
    EXPECT_TRUE(compiledBy(4, 4, false, 0x00000000));
    EXPECT_FALSE(compiledBy(4, 4, false, 0xFFFFFFFF)) << "MASK does not shape an unmasked unpack";
    EXPECT_TRUE(compiledBy(4, 4, true, 0x55555555));
    EXPECT_TRUE(compiledBy(4, 4, true, 0xAAAAAAAA));
    EXPECT_FALSE(compiledBy(4, 4, true, 0xAAAAAAAA));
    EXPECT_TRUE(compiledBy(1, 3, false, 0x55555555));
    // Vectors 1, 2, 4 and 5 are fill cycles here, so a new mask needs a new routine although the
    // command is unmasked.
    EXPECT_TRUE(compiledBy(1, 3, false, 0xAAAAAAAA)) << "fill cycles write through MASK";
}

TEST_F(VifUnpackTest, AFullCacheIsResetAndNeverWrittenPast)
{
    const u8* const start = static_cast<const u8*>(nVif[1].recReserve->GetPtr());
    const u8* const end = static_cast<const u8*>(nVif[1].recReserve->GetPtrEnd());
    UnpackCase c;
    // 256 masked vectors in mode 2 make long routines, so the cache fills within the loop's limit.
    c.format = 13, c.masked = true, c.mode = 2, c.num = 0, c.cl = 3, c.wl = 7;
    c.data.resize(c.dataWords(), 0x00010002);
    u32 previousEnd = 0;
    bool reset = false;
    for (u32 mask = 0; mask < 4000 && !reset; ++mask)
    {
        // Multiplying by an odd constant is one-to-one in 32 bits, so every round has a new mask
        // and cannot reuse an earlier routine.
        c.mask = mask * 0x9E3779B9u;
        setUp(c);
        vif1State.packetWordsLeft = u32(c.data.size());
        ASSERT_EQ(nVifUnpack(1, reinterpret_cast<const u8*>(c.data.data())), c.data.size());
        const u32 used = u32(nVif[1].recWritePos - start);
        ASSERT_LE(nVif[1].recWritePos, end);
        // The used size can fall only when the cache was emptied; otherwise each round adds to it.
        reset = used < previousEnd;
        previousEnd = used;
    }
    EXPECT_TRUE(reset) << "the cache never filled";
    // The routine compiled into the emptied cache is the one found next time.
    const u8* const afterReset = nVif[1].recWritePos;
    // c still holds the mask of the round that caused the reset, and Path::Handler does not reset
    // the cache itself.
    check(c, Path::Handler, 2, "after the reset");
    EXPECT_EQ(nVif[1].recWritePos, afterReset);
}

TEST_F(VifUnpackTest, ReadsStopAtTheEndOfTheInput)
{
    // The data ends at a page whose successor is not readable.
    const size_t page = 4096;
    u8* const area =
        static_cast<u8*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    // Any access to the second page now faults, so an over-read stops the test instead of going
    // unnoticed.
    ASSERT_EQ(mprotect(area + page, page, PROT_NONE), 0);
    for (u32 format : Formats)
    {
        for (bool fill : {false, true})
        {
            UnpackCase c;
            c.format = format, c.num = 8;
            if (fill)
                c.cl = 1, c.wl = 4, c.mask = 0xFFFF0000;
            c.data.resize(c.dataWords());
            for (u32 i = 0; i < c.data.size(); ++i)
                c.data[i] = 0x01020304u * (i + 1);
            // Places the last data byte directly before the protected page.
            u8* const at = area + page - 4 * c.data.size();
            std::memcpy(at, c.data.data(), 4 * c.data.size());
            fillMemory(1, 13);
            std::vector<u8> expected = memory(1);
            u32 row[4] = {};
            expectedImage(c, expected, row);
            setUp(c);
            vif1State.packetWordsLeft = u32(c.data.size());
            ASSERT_EQ(nVifUnpack(1, at), c.data.size());
            EXPECT_EQ(memory(1), expected) << "format " << format << (fill ? " with fill" : "");
        }
    }
    munmap(area, 2 * page);
}

TEST_F(VifUnpackTest, ModeZeroElementWritersEqualThePerCycleRoutines)
{
    std::mt19937 rng(5);
    setReg(1, 0x70, rng());
    for (u32& v : vif1State.row)
        v = rng();
    for (u32& v : vif1State.col)
        v = rng();
    vifPrepareWriteMasks(1);
    alignas(16) u8 source[32];
    for (u8& b : source)
        b = static_cast<u8>(rng());
    for (int usn = 0; usn < 2; ++usn)
        for (u32 cmd = 0; cmd < 32; ++cmd)
        {
            if (!ElementBytes[cmd & 15])
            {
                EXPECT_EQ(vifElementWriter(1, 0, usn, cmd), nullptr);
                continue;
            }
            // The per-cycle table has entries for cycles 0 to 3 only, hence the clamp below.
            // Cycles 4 and 5 check that the element writer treats later cycles like the fourth.
            for (u32 cycle = 0; cycle < 6; ++cycle)
            {
                vif1State.cycleIndex = cycle;
                // Both destinations start with the same distinct values, so fields the mask leaves
                // alone compare equal only if both routines really keep them.
                alignas(16) u32 byWriter[4] = {1, 2, 3, 4}, byRoutine[4] = {1, 2, 3, 4};
                vifElementWriter(1, 0, usn, cmd)(byWriter, source);
                nVifFixedTable[usn][cmd >> 4][cmd & 15][std::min<u32>(cycle, 3)](byRoutine, source);
                EXPECT_TRUE(std::equal(byWriter, byWriter + 4, byRoutine))
                    << "usn " << usn << " cmd " << cmd << " cycle " << cycle;
            }
        }
}

TEST_F(VifUnpackTest, DifferenceModeLeavesTheSumsInRow)
{
    UnpackCase c;
    c.format = 0, c.mode = 2, c.num = 1, c.data = {1};
    c.row[0] = c.row[1] = c.row[2] = c.row[3] = 10;
    setUp(c);
    feed(c, {});
    c.num = 2, c.data = {1, 1};
    std::copy(vif1State.row, vif1State.row + 4, c.row); // the unit keeps ROW between commands
    setUp(c);
    feed(c, {});
    // 10 + 1 from the first unpack, then 1 + 1 from the two vectors of the second.
    for (u32 f = 0; f < 4; ++f)
        EXPECT_EQ(vif1State.row[f], 13u);
}

TEST_F(VifUnpackTest, ObjdumpReadsTheRoutinesAsTheyAreMeant)
{
    // Fixes the instruction forms, so the expected text does not depend on the host's SSE4.1
    // support.
    useSse2Forms();
    const u8* v45 = reinterpret_cast<const u8*>(nVifFixedTable[0][0][15][0]);
    std::vector<std::string> lines = disassemble(v45, 48);
    // 48 bytes reach past the routine; only its seven instructions are compared.
    lines.resize(std::min<size_t>(lines.size(), 7));
    // The constants' addresses vary, so they are copied from the listing itself. The test fixes
    // the instructions and their order, not the constants.
    const std::vector<std::string> expected = {
        "movss xmm0,DWORD PTR [edx]",
        "pshufd xmm0,xmm0,0x0",
        "pmullw xmm0,XMMWORD PTR ds:" + lines[2].substr(lines[2].find("ds:") + 3),
        "pand xmm0,XMMWORD PTR ds:" + lines[3].substr(lines[3].find("ds:") + 3),
        "psrld xmm0,0x8",
        "movups XMMWORD PTR [ecx],xmm0",
        "ret",
    };
    EXPECT_EQ(lines, expected);

    // A long routine keeps every displacement within a signed byte by moving the pointers on.
    UnpackCase c;
    c.format = 12, c.num = 40, c.cl = 4, c.wl = 2;
    c.data.resize(c.dataWords());
    // Path::Generated empties the cache first, so the only routine in the blocks is this one and
    // recWritePos marks its end.
    check(c, Path::Generated, 1, "V4-32 skip");
    const VifUnpackKey* routine = nullptr;
    for (const auto& chain : nVif[1].vifBlocks->chains)
        if (!chain.empty())
            routine = &chain[0];
    ASSERT_NE(routine, nullptr);
    const u8* start = reinterpret_cast<const u8*>(routine->entry);
    const std::vector<std::string> code = disassemble(start, size_t(nVif[1].recWritePos - start));
    u32 loads = 0, stores = 0, adds = 0;
    for (const std::string& line : code)
    {
        // rfind with position 0 tests for a prefix. Each of the 40 vectors needs one load and one
        // store.
        loads += line.rfind("movups xmm", 0) == 0;
        stores += line.rfind("movups XMMWORD PTR", 0) == 0;
        adds += line.rfind("add e", 0) == 0;
        const size_t plus = line.find('+');
        if (plus != std::string::npos)
        {
            // From the plus sign to the bracket is at most five characters, as in +0x40, so a
            // displacement has at most two hex digits.
            EXPECT_LE(line.find(']', plus) - plus, 5u) << line;
        }
    }
    EXPECT_EQ(loads, 40u);
    EXPECT_EQ(stores, 40u);
    // The source runs over 640 bytes and the destination over about 1280, beyond a signed byte's
    // reach, so pointer additions must appear.
    EXPECT_GT(adds, 0u);
    EXPECT_EQ(code.back(), "ret") << "nothing follows the routine";
}

// The IPU commands through IPU_CMD, IPU_CTRL and the FIFO page, as the guest issues them.
#include "IpuFixture.h"
#include "System/SaveState.h"

namespace
{
// Issues IPU commands through register writes and FIFO pushes, then checks result registers, BUSY
// bits, interrupts and output quadwords. A command that runs out of input bits or output room
// stays busy and keeps its progress; it continues when the processor next runs. A push into a FIFO
// with room does not run it but a register read does, so many tests read IPU_CTRL and ignore the
// value. The bit position and FIFOs carry over between commands, so a test that needs a known
// start resets first. The savestate tests freeze a half-done command to bytes and load them back,
// intact or with out-of-range values.
enum Code : u32
{
    BCLR = 0,
    IDEC = 1,
    BDEC = 2,
    VDEC = 3,
    FDEC = 4,
    SETIQ = 5,
    SETVQ = 6,
    CSC = 7,
    PACK = 8,
    SETTH = 9,
};

class IpuCommands : public IpuTest
{
};

TEST_F(IpuCommands, BclrEmptiesTheFifoAndSetsTheBitPointer)
{
    push(countingQuadwords(3));
    command(FDEC);
    ASSERT_FALSE(busy());
    // Drops the interrupt FDEC raised, so that the check after BCLR can only see BCLR's own.
    takeIntc();

    command(BCLR, 17);
    EXPECT_EQ(read(IPU_BP), 17u) << "IFC 0, FP 0, BP 17";
    EXPECT_EQ(read(IPU_CTRL) & IPU_CTRL_IFC, 0u);
    EXPECT_FALSE(busy());
    EXPECT_FALSE(cmdBusy());
    EXPECT_TRUE(takeIntc());

    // The next data is read from bit 17 on.
    push(BitStream()
             .bits("0101 0101 0101 0101 0")
             .bits("1100 1010 1111 0000 0011 1100 0101 1010")
             .quadwords());
    // FB is 0 here, so the 17 bits skipped come from the bit pointer BCLR stored and not from this
    // command.
    command(FDEC);
    EXPECT_EQ(read(IPU_CMD), 0xCAF03C5Au);
    EXPECT_EQ(read(IPU_TOP), 0xCAF03C5Au);
}

TEST_F(IpuCommands, FdecWaitsForItsBitsAndDoesNotConsumeThem)
{
    // FB 8 skips the 1111 0000 byte, so the 32 bits shown start at 0x12. The 0x9A byte lies past
    // them and must not appear in the result.
    const std::vector<u128> data =
        BitStream().bits("1111 0000").bytes({0x12, 0x34, 0x56, 0x78, 0x9A}).quadwords();
    command(FDEC, 8);
    EXPECT_TRUE(busy());
    EXPECT_TRUE(cmdBusy());
    EXPECT_TRUE(topBusy());
    EXPECT_EQ(read64(IPU_CMD) >> 63, 1u) << "the 64-bit read shows IPU_CMD.BUSY";
    EXPECT_FALSE(takeIntc());

    push(data);
    EXPECT_TRUE(busy()) << "a FIFO write with room does not run the processor";
    EXPECT_EQ(read(IPU_CMD), 0x12345678u) << "a register read does";
    EXPECT_FALSE(busy());
    EXPECT_FALSE(cmdBusy());
    EXPECT_FALSE(topBusy());
    EXPECT_EQ(read(IPU_TOP), 0x12345678u);
    EXPECT_TRUE(takeIntc());
    // BP stays at 8 and not 40, since FDEC moves the position by FB and only looks at the 32 bits
    // it returns.
    EXPECT_EQ(read(IPU_BP), (1u << 16) | 8u) << "one quadword in the window, BP after FB only";

    command(FDEC);
    EXPECT_EQ(read(IPU_CMD), 0x12345678u) << "FB 0 sees the same bits";

    // 32 bits across the end of the only quadword wait for the next one.
    command(FDEC, 63);
    // 8 + 63 + 50 puts BP at 121. The 32 bits from there end at 153, which is 25 bits into a
    // quadword that has not arrived.
    command(FDEC, 50);
    EXPECT_TRUE(busy());
    push(BitStream().bits("1010 1010").quadwords());
    // The seven bits left in the first quadword are zero padding, the next eight are 0xAA and 17
    // more zeros fill the word, hence the shift by 17.
    EXPECT_EQ(read(IPU_CMD), 0xAAu << 17) << "bits 121-127, then the next quadword";
}

// Runs one row per symbol from a hard reset. Bit 16 is set in every expected value and the low
// half holds the signed result, so -1 is 0x1FFFF. A missing code gives 0x10000, the same as motion
// code 0, and only the consumed count of 0 tells them apart.
TEST_F(IpuCommands, VdecDecodesOneSymbolOfEachTable)
{
    const u32 MP1 = IPU_CTRL_MP1;
    const auto pct = [](u32 type) { return type << IPU_CTRL_PCT_SHIFT; };
    struct Case
    {
        const char* name;
        u32 tbl;
        u32 ctrl;
        const char* bits;
        u32 data;
        u32 consumed;
    } cases[] = {
        {"increment 1", 0, 0, "1", 0x10001, 1},
        {"increment 33", 0, 0, "0000 0011 000", 0x10021, 11},
        {"macroblock_escape", 0, 0, "0000 0001 000", 0x10023, 11},
        {"macroblock_stuffing with MP1", 0, MP1, "0000 0001 111", 0x10022, 11},
        {"macroblock_stuffing without MP1", 0, 0, "0000 0001 111", 0x10000, 11},
        {"no increment code", 0, 0, "0000 0000 0001", 0x10000, 0},
        // The type of PCT's picture, without the motion and DCT type bits the decoder's own
        // settings (a P picture without frame_pred_frame_dct) would read after it.
        {"intra type of an I picture", 1, pct(1), "1", 0x10001, 1},
        {"quantised intra type of an I picture", 1, pct(1), "01", 0x10011, 2},
        {"forward coded type of a P picture", 1, pct(2), "1", 0x1008A, 1},
        {"coded type of a P picture without motion", 1, pct(2), "01", 0x10002, 2},
        {"interpolated type of a B picture", 1, pct(3), "10", 0x1008C, 2},
        {"forward coded type of a B picture", 1, pct(3), "0011", 0x1008A, 4},
        {"type of a D picture", 1, pct(4), "1", 0x10001, 1},
        {"no type code", 1, pct(1), "00", 0x10000, 0},
        {"motion code 0", 2, 0, "1", 0x10000, 1},
        {"motion code +1", 2, 0, "010", 0x10001, 3},
        {"motion code -1", 2, 0, "011", 0x1FFFF, 3},
        {"motion code +4", 2, 0, "0000 110", 0x10004, 7},
        {"motion code -8", 2, 0, "0000 0101 11", 0x1FFF8, 10},
        {"motion code +16", 2, 0, "0000 0011 000", 0x10010, 11},
        {"motion code -16", 2, 0, "0000 0011 001", 0x1FFF0, 11},
        {"no motion code", 2, 0, "0000 0000 1", 0x10000, 0},
        {"dmvector 0", 3, 0, "0", 0x10000, 1},
        {"dmvector +1", 3, 0, "10", 0x10001, 2},
        {"dmvector -1", 3, 0, "11", 0x1FFFF, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts BP back to 0, so that BP after the command is exactly the number of bits the symbol
        // used.
        ipuHardReset();
        write(IPU_CTRL, c.ctrl);
        // VDEC has to take the picture type from PCT. These two values stand for settings left by
        // a picture decode, and the end of the loop checks that they survive.
        ipuDecoderState.codingType = 2;
        ipuDecoderState.framePredFrameDct = 0;
        // IPU_TOP then shows the 32 bits after what the symbol consumed.
        BitStream stream;
        // The bytes after the code give IPU_TOP a recognisable value. The longest row needs 11 +
        // 32 bits, so one quadword is enough and no row has to wait.
        stream.bits(c.bits).bytes({0xDE, 0xAD, 0xBE, 0xEF}).bits("0000 0000 0000");
        push(stream.quadwords());
        command(VDEC, c.tbl << 26);
        EXPECT_FALSE(busy());
        EXPECT_FALSE(cmdBusy());
        EXPECT_FALSE(topBusy());
        EXPECT_EQ(read(IPU_CMD), c.data);
        EXPECT_EQ(read(IPU_BP) & 0x7F, c.consumed);
        EXPECT_EQ(read(IPU_TOP), stream.peek32(c.consumed)) << "the next 32 bits, not consumed";
        EXPECT_EQ(ipuDecoderState.codingType, 2) << "the decoder's picture settings are kept";
        EXPECT_EQ(ipuDecoderState.framePredFrameDct, 0);
    }
}

// VDEC first decodes the symbol and then fetches 32 more bits for IPU_TOP, and it can stop before
// either step. Each half of the test places the symbol so that the data runs out at one of them.
TEST_F(IpuCommands, VdecResumesAtEachOfItsTwoSteps)
{
    // The symbol fits in the window, but the 32 bits for IPU_TOP after it do not yet.
    push(BitStream().bits(std::string(90, '0')).bits("0000 0011 000").bits(std::string(27, '1')).quadwords());
    // FDEC is used here only to move BP by 63. VDEC's FB adds 27, so the symbol starts at bit 90,
    // and 90 + 11 + 32 = 133 is five bits more than the quadword holds.
    command(FDEC, 63);
    command(VDEC, 27);
    EXPECT_TRUE(busy());
    EXPECT_EQ(read(IPU_CMD), 0x10021u) << "the value is there while IPU_TOP waits";
    EXPECT_TRUE(cmdBusy());
    push(BitStream().bits("1010 1").quadwords());
    read(IPU_CTRL);
    EXPECT_FALSE(busy());
    EXPECT_FALSE(topBusy());
    // The 27 ones left in the first quadword are followed by the five new bits 10101, which makes
    // 0xFFFFFFF5.
    EXPECT_EQ(read(IPU_TOP), 0xFFFFFFF5u);

    // The symbol itself waits: 32 bits past BP 120 are needed before it is decoded.
    ipuHardReset();
    push(BitStream().bits(std::string(120, '0')).bits("1000 0000").quadwords());
    command(FDEC, 63);
    // 63 + 57 = 120 leaves eight bits in the quadword. The one-bit code is among them, but
    // decoding still waits for a full 32.
    command(VDEC, 57);
    EXPECT_TRUE(busy());
    EXPECT_EQ(read(IPU_CMD), 0u);
    push(BitStream().bits("0000 1111").quadwords());
    EXPECT_EQ(read(IPU_CMD), 0x10001u);
    EXPECT_FALSE(busy());
    EXPECT_EQ(read(IPU_TOP), 0x0Fu << 17) << "bit 121 on";
}

TEST_F(IpuCommands, SetiqResumesAtTheReadWhereTheDataRanOut)
{
    const std::vector<u8> matrix = []
    {
        std::vector<u8> m(64);
        for (int i = 0; i < 64; ++i)
            m[i] = static_cast<u8>(0x80 + i * 3);
        return m;
    }();
    for (const bool nonIntra : {false, true})
    {
        SCOPED_TRACE(nonIntra);
        ipuHardReset();
        // FB 36: the matrix starts half-way into a byte. Two quadwords hold three reads after it.
        const std::vector<u128> data = BitStream().bits(std::string(36, '1')).bytes(matrix).quadwords();
        // 36 + 3 * 64 = 228 bits fit in the 256 pushed, while a fourth read would end at bit 292.
        // The command therefore stops with 24 of the 64 bytes stored.
        push(data, 0, 2);
        // Bit 27 selects the non-intra matrix; the low bits are FB.
        command(SETIQ, (nonIntra ? 1u << 27 : 0) | 36);
        EXPECT_TRUE(busy());
        const u8* loaded = nonIntra ? ipuDecoderState.nonIntraQuantMatrix : ipuDecoderState.intraQuantMatrix;
        EXPECT_EQ(std::vector<u8>(loaded, loaded + 24), std::vector<u8>(matrix.begin(), matrix.begin() + 24));
        EXPECT_EQ(std::count(loaded + 24, loaded + 64, 0), 40) << "the fourth read has not happened";

        push(data, 2);
        read(IPU_CTRL);
        EXPECT_FALSE(busy());
        EXPECT_TRUE(takeIntc());
        EXPECT_EQ(std::vector<u8>(loaded, loaded + 64), matrix);
        // The matrix that was not selected must still be all zero from the hard reset.
        const u8* other = nonIntra ? ipuDecoderState.intraQuantMatrix : ipuDecoderState.nonIntraQuantMatrix;
        EXPECT_EQ(std::count(other, other + 64, 0), 64);
    }
}

TEST_F(IpuCommands, SetvqAndSetthStoreTheirTables)
{
    std::vector<u8> clut(32);
    for (int i = 0; i < 32; ++i)
        clut[i] = static_cast<u8>(i * 7 + 1);
    const std::vector<u128> data = BitStream().bytes(clut).quadwords();
    command(SETVQ);
    // The table is 32 bytes, which is two quadwords, so SETVQ must still be busy after the first.
    push(data[0]);
    read(IPU_CTRL);
    EXPECT_TRUE(busy());
    push(data[1]);
    read(IPU_CTRL);
    EXPECT_FALSE(busy());
    EXPECT_EQ(std::memcmp(ipuVqClut, clut.data(), 32), 0);
    EXPECT_TRUE(takeIntc());

    // Both thresholds come from the command word itself, 0x20 from the low half and 0x40 from the
    // high half, so SETTH needs no FIFO data.
    command(SETTH, 0x00400020);
    EXPECT_EQ(ipuTh0, 0x20);
    EXPECT_EQ(ipuTh1, 0x40);
    EXPECT_FALSE(busy());
    EXPECT_TRUE(takeIntc());
}

// Intra blocks that hold a DC of size 0 and nothing else: with the DC predictors at their reset
// value every sample is 128.
BitStream& flatIntraBlocks(BitStream& stream)
{
    // In MPEG-2's tables 100 is a luma DC of size 0 and 10 ends the block; chroma uses 00 for size
    // 0. Four luma and two chroma blocks take 4 * 5 + 2 * 4 = 28 bits, which the end positions in
    // the tests below rely on.
    for (int y = 0; y < 4; ++y)
        stream.bits("100 10");
    return stream.bits("00 10 00 10");
}

TEST_F(IpuCommands, IdecDecodesASliceAfterFbWithTheCommandsSettings)
{
    constexpr u32 DTD = 1u << 24, SGN = 1u << 25, OFM = 1u << 27;
    // Luma 128 expands to (128 - 16) * 1.164, about 130 or 0x82, in each colour, with alpha 0x80.
    // SGN flips the top bit of the colours only, giving 0x02. In RGB16 each colour is 130 >> 3 =
    // 16, which packs to 0x4210.
    const u128 gray32 = {0x8082828280828282ull, 0x8082828280828282ull};
    const u128 signedGray32 = {0x8002020280020202ull, 0x8002020280020202ull};
    const struct
    {
        const char* name;
        u32 fields;
        // A macroblock has 256 pixels, so 32-bit pixels fill 64 quadwords and 16-bit pixels fill
        // 32.
        u32 perMacroblock; // output quadwords
        u128 pixels;
        // FB 5, then 1 + 28 and 2 + 28 bits for the two macroblocks, end at bit 64. With DTD each
        // macroblock has one bit more, and 66 is rounded up to the byte boundary at 72.
        u32 endBp;
    } cases[] = {
        {"RGB32", 0, 64, gray32, 64},
        {"RGB32 with SGN and a DCT type bit", SGN | DTD, 64, signedGray32, 72},
        {"RGB16", OFM, 32, repeatedQuadwords(1, 0x4210)[0], 64},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ipuHardReset();
        takeIntc();
        write(IPU_CTRL, 3u << IPU_CTRL_PCT_SHIFT);
        // Five bits for FB, two intra macroblocks one address apart, then a start code.
        BitStream stream;
        stream.bits("10110");
        for (int macroblock = 0; macroblock < 2; ++macroblock)
        {
            // Only the second macroblock has an address increment before its type bit; the first
            // starts directly with the type.
            stream.bits(macroblock ? "1 1" : "1");
            if (c.fields & DTD)
                stream.bits("0");
            flatIntraBlocks(stream);
        }
        push(stream.alignToByte().bytes({0x00, 0x00, 0x01, 0xAF}).quadwords());

        command(IDEC, c.fields | 5);
        EXPECT_TRUE(busy()) << "the output waits for room";
        EXPECT_TRUE(topBusy());
        EXPECT_EQ(outCount(), 8u);
        EXPECT_EQ(read(IPU_CTRL) & IPU_CTRL_PCT, 1u << IPU_CTRL_PCT_SHIFT) << "an I picture";
        EXPECT_EQ(runCommand(), std::vector<u128>(2 * c.perMacroblock, c.pixels));
        EXPECT_FALSE(topBusy());
        EXPECT_FALSE(cmdBusy());
        EXPECT_TRUE(read(IPU_CTRL) & IPU_CTRL_SCD) << "a zero byte follows the slice";
        EXPECT_EQ(read(IPU_BP) & 0x7F, c.endBp) << "on the start code's byte";
        EXPECT_EQ(read(IPU_TOP), 0x000001AFu);
        EXPECT_TRUE(takeIntc());
    }
}

TEST_F(IpuCommands, BdecAndPackRunTheirDecoderSteps)
{
    // BDEC of an intra macroblock with the DC predictors reset, after FB 3.
    push(flatIntraBlocks(BitStream().bits("101")).bytes({0xDE, 0xAD, 0xBE, 0xEF}).quadwords());
    // Bit 27 marks the macroblock as intra and bit 26 resets the DC predictors. Without that
    // reset, the samples would depend on the predictors left from earlier decoding.
    command(BDEC, (1u << 27) | (1u << 26) | 3);
    EXPECT_TRUE(busy());
    EXPECT_TRUE(topBusy()) << "until the command is done";
    // Six blocks of 64 samples at 16 bits each are 768 bytes, or 48 quadwords, and every sample is
    // 128.
    EXPECT_EQ(runCommand(), repeatedQuadwords(48, 128));
    EXPECT_FALSE(cmdBusy());
    EXPECT_FALSE(topBusy()) << "the processor clears both BUSY bits after BDEC";
    EXPECT_EQ(read(IPU_TOP), 0xDEADBEEFu);
    // FB 3 plus the 28 bits of the six blocks.
    EXPECT_EQ(read(IPU_BP) & 0x7F, 31u);
    const u32 ctrl = read(IPU_CTRL);
    EXPECT_EQ(ctrl & IPU_CTRL_SCD, 0u) << "no zero byte after the macroblock";
    EXPECT_EQ((ctrl & IPU_CTRL_CBP) >> 8, 63u);
    EXPECT_TRUE(takeIntc());

    // PACK makes 8 reads of 64 bits and outputs 8 quadwords of indices.
    command(BCLR);
    takeIntc();
    push(countingQuadwords(4));
    command(PACK, 1);
    EXPECT_FALSE(busy());
    EXPECT_TRUE(takeIntc());
    EXPECT_EQ(outCount(), 8u);
    EXPECT_EQ(read(IPU_BP), 0u) << "all four quadwords taken";
}

TEST_F(IpuCommands, CscConvertsMacroblocksAsInputAndOutputRoomAllow)
{
    // Three macroblocks through the FIFOs written and read by the guest.
    const std::vector<u128> data = countingQuadwords(3 * CscInputQuadwords);
    command(CSC, 3);
    push(data, 0, 8);
    read(IPU_CTRL);
    EXPECT_TRUE(busy()) << "the first macroblock waits for input";
    EXPECT_EQ(read(IPU_BP), 0u) << "after taking all eight quadwords";
    // This completes the first macroblock's input, so what the command waits for changes from data
    // to output room.
    feed(data, 8, CscInputQuadwords - 8);
    EXPECT_TRUE(busy()) << "and then for room in the output FIFO";
    EXPECT_EQ((read(IPU_CTRL) & IPU_CTRL_OFC) >> 4, 8u);
    EXPECT_EQ(runCommand(data, CscInputQuadwords), cscRgb32(data));
    EXPECT_FALSE(busy());
    EXPECT_TRUE(takeIntc());
    EXPECT_EQ(pop(), u128{}) << "an empty output FIFO reads zeros";
}

TEST_F(IpuCommands, CodesWithoutAStepCompleteAtOnce)
{
    // Codes 10 to 15 are the four-bit values after SETTH. They take no input and still raise the
    // interrupt, as a finished command does.
    for (u32 code = 10; code < 16; ++code)
    {
        SCOPED_TRACE(code);
        command(code, 0x1234);
        EXPECT_FALSE(busy());
        EXPECT_TRUE(takeIntc());
    }
    // A busy flag with no command is dropped quietly.
    setEeHwWord(IPU_CTRL, IPU_BUSY);
    read(IPU_CTRL);
    EXPECT_FALSE(busy());
    EXPECT_FALSE(takeIntc());
}

TEST_F(IpuCommands, AFullInputFifoDropsTheWriteAndRunsTheProcessor)
{
    // FDEC waits on the empty FIFO, so the end of BUSY shows the moment at which the processor
    // ran.
    command(FDEC);
    const std::vector<u128> data = countingQuadwords(9);
    push(data, 0, 8);
    EXPECT_TRUE(busy());
    EXPECT_EQ(ipuBitReader.IFC, 8u);
    push(data[8]);
    EXPECT_FALSE(busy()) << "the dropped write ran the processor";
    EXPECT_EQ(read(IPU_BP), (2u << 16) | (6u << 8)) << "the window took two; the ninth was dropped";
    EXPECT_EQ(read(IPU_CMD), 0x01020304u);
    // Two places were freed when the window took its quadwords, so the same push is now accepted
    // and the count goes from 6 to 7.
    push(data[8]);
    EXPECT_EQ(ipuBitReader.IFC, 7u);
}

TEST_F(IpuCommands, ControlWritesKeepTheCountsAndFixTheDcPrecision)
{
    // Plants BUSY, the flags and the counts directly in the register image, because a guest write
    // cannot change them.
    setEeHwWord(IPU_CTRL, 0x8000C0F5);
    // Every bit is set except bit 30, RST, which would reset the IPU instead of storing the
    // fields.
    write(IPU_CTRL, 0xBFFFFFFF);
    EXPECT_EQ(eeHwWord(IPU_CTRL), 0x87F1C0F5u) << "IDP 3 became 1; the counts, flags and BUSY kept";
    EXPECT_TRUE(saw(L"IPU Invalid Intra DC Precision, switching to 9 bits"));
    write(IPU_CTRL, 0x00020000);
    EXPECT_EQ(eeHwWord(IPU_CTRL), 0x8002C0F5u);
}

TEST_F(IpuCommands, BclrAndResetEndACommandMidWay)
{
    const std::vector<u128> matrix = countingQuadwords(4);
    for (const bool useReset : {false, true})
    {
        SCOPED_TRACE(useReset ? "RST" : "BCLR");
        ipuHardReset();
        push(matrix, 0, 1);
        // One quadword gives SETIQ two of its eight reads, so it is stopped part-way through the
        // matrix.
        command(SETIQ);
        ASSERT_TRUE(busy());
        takeIntc();
        if (useReset)
        {
            write(IPU_CTRL, IPU_CTRL_RST);
            EXPECT_EQ(eeHwWord(IPU_CTRL), 0u);
            EXPECT_EQ(ipuCommandState.current, 0xFFFFFFFFu);
        }
        else
        {
            command(BCLR);
            EXPECT_TRUE(takeIntc());
        }
        EXPECT_FALSE(busy());
        EXPECT_FALSE(cmdBusy());
        EXPECT_EQ(read(IPU_BP), 0u);

        // The next command starts over from fresh data.
        push(BitStream().bytes({0xA5, 0x5A, 0x00, 0xFF}).quadwords());
        command(FDEC);
        // Any bits left over from the first quadword would show up here as 0x01020304.
        EXPECT_EQ(read(IPU_CMD), 0xA55A00FFu);
    }
}

TEST_F(IpuCommands, ResetEmptiesBothFifos)
{
    command(CSC, 3);
    // The first macroblock takes its input but cannot write all its output, so the four extra
    // quadwords stay in the input FIFO and both FIFOs hold data at the reset.
    feed(countingQuadwords(CscInputQuadwords + 4));
    ASSERT_EQ((read(IPU_CTRL) & IPU_CTRL_OFC) >> 4, 8u);
    ASSERT_EQ(ipuBitReader.IFC, 4u);
    write(IPU_CTRL, IPU_CTRL_RST);
    EXPECT_EQ(read(IPU_CTRL), 0u);
    EXPECT_EQ(read(IPU_BP), 0u);
    EXPECT_EQ(pop(), u128{});
    EXPECT_EQ(read(IPU_TOP), 0u);
}

TEST_F(IpuCommands, HardResetClearsTheRegistersAndSetsAFramePicture)
{
    setEeHwWord(IPU_CTRL, 0xFFFFFFFF);
    setEeHwWord(IPU_TOP_BUSY_WORD, IPU_BUSY);
    ipuDecoderState.intraQuantMatrix[5] = 9;
    push(countingQuadwords(2));
    ipuHardReset();
    for (u32 a = IPU_CMD; a < IPU_CMD + 64; a += 4)
        EXPECT_EQ(eeHwWord(a), 0u) << std::hex << a;
    EXPECT_EQ(ipuBitReader.IFC, 0u);
    EXPECT_EQ(ipuDecoderState.intraQuantMatrix[5], 0);
    EXPECT_EQ(ipuDecoderState.pictureStructure, 3);
    EXPECT_EQ(ipuCommandState.current, 0xFFFFFFFFu);
}

// ---- Savestate ----------------------------------------------------------------------------------

std::vector<u8> freezeIpu()
{
    SafeArray<u8> buffer;
    SavestateSaver saver(buffer);
    ipuFreezeState(saver);
    // Copies only the bytes written, up to the saver's offset, so that two freezes can be compared
    // for size and content.
    return std::vector<u8>(buffer.GetPtr(), buffer.GetPtr() + saver.GetOffset());
}

// Loads bytes from freezeIpu through the same ipuFreezeState call, which restores instead of
// saving when it is given a loader.
void thawIpu(const std::vector<u8>& bytes)
{
    SafeArray<u8> buffer(static_cast<int>(bytes.size()));
    std::memcpy(buffer.GetPtr(), bytes.data(), bytes.size());
    SavestateLoader loader(buffer);
    ipuFreezeState(loader);
}

TEST_F(IpuCommands, SavestateResumesACommandMidWay)
{
    // SETIQ after FB 8 has made three of its reads from two quadwords.
    const std::vector<u128> data = countingQuadwords(5, 0x40);
    push(data, 0, 2);
    command(SETIQ, 8);
    ASSERT_TRUE(busy());
    const std::vector<u8> saved = freezeIpu();
    // Pins the saved layout: a part added, removed or resized changes this sum and also moves the
    // offsets the next test patches.
    EXPECT_EQ(saved.size(), 32 + 288 + 48 + 32 + 2 + 4 + 3028 + 32u);

    ipuHardReset();
    thawIpu(saved);
    EXPECT_EQ(freezeIpu(), saved) << "freeze, thaw and freeze give the same bytes";
    // IPU_CTRL comes back with the register image.
    setEeHwWord(IPU_CTRL, IPU_BUSY);
    push(data, 2);
    read(IPU_CTRL);
    EXPECT_FALSE(busy());
    const u8* bytes = reinterpret_cast<const u8*>(data.data());
    // FB 8 skipped one byte, so the matrix is bytes 1 to 64 of the data. The first 24 were stored
    // before the freeze and the rest after the thaw.
    EXPECT_EQ(std::vector<u8>(ipuDecoderState.intraQuantMatrix, ipuDecoderState.intraQuantMatrix + 64),
              std::vector<u8>(bytes + 1, bytes + 65));
}

TEST_F(IpuCommands, SavestateCountsAndPositionsAreBoundedBeforeUse)
{
    push(countingQuadwords(3));
    command(SETIQ);
    std::vector<u8> bytes = freezeIpu();
    // The FIFO block is two halves of 144 bytes, input then output, each with 128 bytes of data
    // before its positions. The command state is the last 32 bytes, so it is found from the end.
    const size_t fifos = 32, reader = fifos + 288, commandState = bytes.size() - 32;
    auto put = [&](size_t at, u32 v) { std::memcpy(&bytes[at], &v, 4); };
    put(fifos + 128, 0x1235);    // input read position
    put(fifos + 144 + 132, 77);  // output write position
    put(reader + 32, 0x2000);    // BP
    put(reader + 36, 40);        // IFC
    put(reader + 40, 9);         // FP
    put(commandState + 4, 1000); // SETIQ reads done
    // OFC lives in IPU_CTRL and not in the saved bytes. It has to be set before the thaw, because
    // the thaw is what limits it to 8.
    setEeHwWord(IPU_CTRL, IPU_BUSY | (15u << 4));
    thawIpu(bytes);

    EXPECT_LE(ipuBitReader.BP, 127u);
    EXPECT_LE(ipuBitReader.FP, 2u);
    EXPECT_EQ(ipuBitReader.IFC, 8u);
    // Positions count 32-bit words: a quadword is four of them and the eight-quadword ring has 32.
    EXPECT_EQ(ipuFifo.in.readPos % 4, 0u);
    EXPECT_LT(ipuFifo.in.readPos, 32u);
    // Equal positions could also mean an empty ring; here the count of 8 makes it full.
    EXPECT_EQ(ipuFifo.in.writePos, ipuFifo.in.readPos) << "a full FIFO";
    EXPECT_EQ((eeHwWord(IPU_CTRL) & IPU_CTRL_OFC) >> 4, 8u);
    EXPECT_LT(ipuFifo.out.writePos, 32u);
    // Eight is the full number of 64-bit reads for a matrix, so the resumed SETIQ has nothing left
    // to read.
    EXPECT_EQ(ipuCommandState.progress[0], 8);
    read(IPU_CTRL);
    EXPECT_FALSE(busy()) << "the command ends without reading past its table";
    for (int i = 0; i < 8; ++i)
        pop();
    EXPECT_EQ((read(IPU_CTRL) & IPU_CTRL_OFC) >> 4, 0u);
}
} // namespace

namespace
{
// BP has seven bits: a position in the second half of the first quadword is kept whole, and the
// next data is read from there.
TEST_F(IpuCommands, BclrKeepsBitPointersOfTheUpperHalfQuadword)
{
    // Cut to six bits these would become 0, 36 and 63, and both the BP check and the data read
    // would differ.
    for (const u32 bp : {64u, 100u, 127u})
    {
        SCOPED_TRACE(bp);
        resetMachine();
        command(BCLR, bp);
        EXPECT_EQ(read(IPU_BP), bp) << "IFC 0, FP 0";
        takeIntc();

        // 160 bits cover the largest case, 127 + 32 = 159. From 100 and 127 the 32 bits cross into
        // the second quadword; from 64 they do not.
        const BitStream data =
            BitStream().bytes({0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68, 0xAC, 0xE0, 0x35, 0x79,
                               0xBD, 0xF1, 0x46, 0x8A, 0xCE, 0x02, 0x5F, 0xA3, 0x1C, 0x9E});
        push(data.quadwords());
        command(FDEC);
        EXPECT_EQ(read(IPU_CMD), data.peek32(bp));
        EXPECT_FALSE(cmdBusy());
    }
}
} // namespace

// The SIO2 controller and the SIO byte link, driven through the IOP registers as the IOP's driver
// drives them: pads through the kit's PAD, the multitap, and memory cards through a component that
// keeps its cards in memory or, built with TAVRO_SIO_CARD_FILES (in the application's tests), the
// file-backed component over card files.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "IOP/IopCore.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/IopMemory.h"
#include "IOP/Sio.h"
#include "IOP/Sio2.h"
#include "System/Config.h"
#include "core/System/PluginKitFixture.h"

#ifdef TAVRO_SIO_CARD_FILES
#include "core/gui/SaveData/mcd/MemoryCardFiles.h"
using SioCards = MemoryCardFiles;
#else
#include "MemoryCardsFake.h"
using SioCards = MemoryCardsFake;
#endif

namespace
{
using Bytes = std::vector<u8>;

constexpr u32 Sio2Send3 = 0x1F808200;
constexpr u32 Sio2Fifo = 0x1F808260;
constexpr u32 Sio2FifoIn = 0x1F808264;
constexpr u32 Sio2Ctrl = 0x1F808268;
constexpr u32 Sio2Recv1 = 0x1F80826C;
constexpr u32 Sio2Recv2 = 0x1F808270;
constexpr u32 Sio2Recv3 = 0x1F808274;

// A command word: the port and the byte count.
constexpr u32 word(u32 port, u32 length)
{
    return port | length << 8;
}

Bytes pattern(size_t n, u8 seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<u8>(seed + i * 7);
    return b;
}

u8 xorOf(const Bytes& b)
{
    return std::accumulate(b.begin(), b.end(), u8(0), [](u8 a, u8 v) { return u8(a ^ v); });
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

class SioTest : public PluginKitTest
{
protected:
    SioCards cards;
    u32 savedFlags = 0;

    void SetUp() override
    {
        PluginKitTest::SetUp();
        plugins.Load(PluginId_PAD, kitKindFile(PluginId_PAD));
        savedFlags = emuConfig.bitset;
        iopRegs = {};
        iopHwReset();
        sio2State = {};
        memcardPlugin = &cards.api;
        kitReset();
    }

    void TearDown() override
    {
        memcardPlugin = nullptr;
        emuConfig.bitset = savedFlags;
        PluginKitTest::TearDown();
    }

    // One SIO2 transfer: reset, the command words, the bytes through the FIFO, the start, and as
    // many replies read back as bytes were sent.
    Bytes transfer(std::initializer_list<u32> words, const Bytes& bytes)
    {
        iopWrite32(Sio2Ctrl, 0x3BC);
        u32 at = Sio2Send3;
        for (u32 w : words)
        {
            iopWrite32(at, w);
            at += 4;
        }
        iopWrite32(at, 0);
        for (u8 b : bytes)
            iopWrite8(Sio2Fifo, b);
        iopWrite32(Sio2Ctrl, 0x3BD);
        Bytes replies;
        for (size_t i = 0; i < bytes.size(); ++i)
            replies.push_back(iopRead8(Sio2FifoIn));
        return replies;
    }

    Bytes transfer(u32 port, const Bytes& bytes) { return transfer({word(port, u32(bytes.size()))}, bytes); }

    static std::vector<std::string> padCalls()
    {
        std::vector<std::string> pad;
        for (const std::string& c : kitCalls())
            if (c.compare(0, 3, "PAD") == 0)
                pad.push_back(c);
        return pad;
    }

    static bool consoleHas(const std::wstring& text)
    {
        return std::any_of(calls().begin(), calls().end(),
                           [&](const RecordedCall& c) { return c.text.find(text) != std::wstring::npos; });
    }

    // Card commands: set sector, read and write of a frame.
    Bytes setSector(u32 port, u32 sector)
    {
        return transfer(
            port, {0x81, 0x21, u8(sector), u8(sector >> 8), u8(sector >> 16), u8(sector >> 24), 0, 0, 0});
    }
    Bytes readFrame(u32 port, u8 k) { return transfer(port, cat({{0x81, 0x43, k}, Bytes(k + 3u, 0)})); }
    Bytes writeFrame(u32 port, const Bytes& data, u8 checksum)
    {
        return transfer(port, cat({{0x81, 0x42, u8(data.size())}, data, {checksum, 0, 0}}));
    }
};

TEST_F(SioTest, ADigitalPadPollsThroughThePadPlugin)
{
    // The pad answers its id 0x41, 0x5A and two button bytes.
    kitSetResult("PADpoll/1", 0x41);
    kitSetResult("PADpoll/2", 0x5A);
    kitSetResult("PADpoll/3", 0x12);
    kitSetResult("PADpoll/4", 0x34);
    const Bytes poll = {0x01, 0x42, 0x00, 0x00, 0x00};
    // Port 1 first, then port 0: each command word selects its port once, at its first byte.
    EXPECT_EQ(transfer({word(1, 5), word(0, 5)}, cat({poll, poll})),
              (Bytes{0xFF, 0x41, 0x5A, 0x12, 0x34, 0xFF, 0x41, 0x5A, 0x12, 0x34}));
    EXPECT_EQ(padCalls(),
              (std::vector<std::string>{"PADsetSlot 2 1", "PADstartPoll 2", "PADpoll 0x42", "PADpoll 0x00",
                                        "PADpoll 0x00", "PADpoll 0x00", "PADsetSlot 1 1", "PADstartPoll 1",
                                        "PADpoll 0x42", "PADpoll 0x00", "PADpoll 0x00", "PADpoll 0x00"}));
    EXPECT_EQ(sioState.bufCount, 4);
    EXPECT_EQ(sioState.padState, 0);
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1100u);
    EXPECT_EQ(iopRead32(Sio2Recv2), 0xFu);
    EXPECT_EQ(sioState.packetSize, 5);

    // Every byte but the last raises the SIO interrupt.
    iopWrite32(Sio2Ctrl, 0x3BC);
    iopWrite32(Sio2Send3, word(0, 5));
    for (int i = 0; i < 4; ++i)
        iopWrite8(Sio2Fifo, poll[i]);
    EXPECT_NE(iopHwWord(IOP_I_STAT) & 0x80, 0u);
    setIopHwWord(IOP_I_STAT, 0);
    iopWrite8(Sio2Fifo, 0x00);
    EXPECT_EQ(iopHwWord(IOP_I_STAT) & 0x80, 0u);
}

TEST_F(SioTest, PadReplyLengthFollowsTheModeByte)
{
    const struct
    {
        u8 mode;
        s32 bufCount;
    } modes[] = {{0x41, 4}, {0x73, 8}, {0x79, 20}, {0x70, 34}};
    for (const auto& m : modes)
    {
        SCOPED_TRACE(int(m.mode));
        kitSetResult("PADpoll/1", m.mode);
        transfer(0, {0x01, 0x42});
        EXPECT_EQ(sioState.bufCount, m.bufCount);
        EXPECT_EQ(sioState.padState, 2);
    }
    // A command byte without bit 6 ends the exchange at once, without asking the pad.
    kitReset();
    EXPECT_EQ(transfer(0, {0x01, 0x00}), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(sioState.padState, 0);
    EXPECT_EQ(padCalls(), (std::vector<std::string>{"PADsetSlot 1 1", "PADstartPoll 1"}));
}

TEST_F(SioTest, MultitapDetectionAndSlots)
{
    emuConfig.MultitapPort0_Enabled = true;
    emuConfig.MultitapPort1_Enabled = false;
    // Probe: the multitap answers 0x80 0x5A and four slots.
    EXPECT_EQ(transfer(0, {0x21, 0x12, 0x00, 0x00, 0x00}), (Bytes{0xFF, 0x80, 0x5A, 0x04, 0x00}));
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1100u);

    // Choosing pad slot 2 and card slot 1 on port 0.
    transfer(0, {0x21, 0x21, 0x02, 0x00, 0x00, 0x00});
    transfer(0, {0x21, 0x22, 0x01, 0x00, 0x00, 0x00});
    EXPECT_EQ(sioState.padSlot[0], 2);
    EXPECT_EQ(sioState.mcSlot[0], 1);
    transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(padCalls()[0], "PADsetSlot 1 3");

    // A pad plug-in that refuses the slot: no device there.
    kitReset();
    kitSetResult("PADsetSlot", 0);
    const Bytes replies = transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1D100u);
    EXPECT_EQ(sioState.padState, 0);
    EXPECT_EQ(padCalls(), std::vector<std::string>{"PADsetSlot 1 3"});

    // No multitap on port 1: no device, and both slots of the port go back to 0.
    sioState.padSlot[1] = 3;
    sioState.mcSlot[1] = 2;
    transfer(1, {0x21, 0x12, 0x00, 0x00, 0x00});
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1D100u);
    EXPECT_EQ(sioState.padSlot[1], 0);
    EXPECT_EQ(sioState.mcSlot[1], 0);
}

TEST_F(SioTest, CardReadsWritesAndErases)
{
    auto& card = cards.insert(0, 0);
    const Bytes stored = pattern(256, 3);
    std::copy(stored.begin(), stored.end(), card.begin() + 0x20 * 528);

    // Set sector: the acknowledge and the terminator at reply positions 7 and 8.
    EXPECT_EQ(setSector(0, 0x20), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x2B, 0x55}));
    EXPECT_EQ(sioState.mcSector, 0x20u);
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1100u);

    // Two reads of 128 bytes go on where the last one ended.
    const Bytes first(stored.begin(), stored.begin() + 128), second(stored.begin() + 128, stored.end());
    EXPECT_EQ(readFrame(0, 128), cat({{0xFF, 0xFF, 0xFF, 0x2B}, first, {xorOf(first), 0x55}}));
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1100u);
    EXPECT_EQ(readFrame(0, 128), cat({{0xFF, 0xFF, 0xFF, 0x2B}, second, {xorOf(second), 0x55}}));
    EXPECT_EQ(sioState.mcTransferOffset, 256u);

    // A probe after a read answers 0x1700, after a write 0x1600.
    transfer(0, {0x81, 0x81, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1700u);

    // A write echoes the data, then answers the checksum and the terminator.
    setSector(0, 0x30);
    const Bytes data = pattern(128, 0x40);
    EXPECT_EQ(writeFrame(0, data, xorOf(data)), cat({{0xFF, 0xFF, 0xFF}, data, {0xFF, xorOf(data), 0x55}}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), card.begin() + 0x30 * 528));
    transfer(0, {0x81, 0x81, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1600u);
    // A wrong checksum saves nothing and leaves the acknowledge in its place.
    const Bytes other = pattern(128, 0x90);
    EXPECT_EQ(writeFrame(0, other, u8(xorOf(other) ^ 1)),
              cat({{0xFF, 0xFF, 0xFF}, other, {0xFF, 0x2B, 0x55}}));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), card.begin() + 0x30 * 528 + 0))
        << "the first frame stays";
    EXPECT_EQ(sioState.mcTransferOffset, 128u);

    // An erase at sector 0x25 erases the block of sectors 0x20-0x2F.
    setSector(0, 0x25);
    EXPECT_EQ(transfer(0, {0x81, 0x82, 0, 0}), (Bytes{0xFF, 0xFF, 0x2B, 0x55}));
    EXPECT_TRUE(
        std::all_of(card.begin() + 0x20 * 528, card.begin() + 0x30 * 528, [](u8 b) { return b == 0xFF; }));
    EXPECT_EQ(card[0x30 * 528], data[0]);

    EXPECT_EQ(cards.calls,
              (std::vector<std::string>{"size 0 0", "read 0 0 16896 128", "size 0 0", "read 0 0 17024 128",
                                        "size 0 0", "save 0 0 25344 128", "size 0 0", "erase 0 0 16896"}));
}

// A frame the card could not store is refused as a frame with a wrong checksum is: no echo of the
// checksum, and the transfer stays where it was.
TEST_F(SioTest, AFailedSaveIsAnsweredAsRefused)
{
    auto& card = cards.insert(0, 0);
    setSector(0, 0x30);
    cards.failWrites(0, 0);
    const Bytes data = pattern(128, 0x40);
    EXPECT_EQ(writeFrame(0, data, xorOf(data)), cat({{0xFF, 0xFF, 0xFF}, data, {0xFF, 0x2B, 0x55}}));
    EXPECT_EQ(sioState.mcTransferOffset, 0u);
    EXPECT_EQ(card[0x30 * 528], 0xFF);
    EXPECT_EQ(cards.calls.back(), "save 0 0 25344 128");
}

TEST_F(SioTest, CardSpecificationsTerminatorAndAbsentCards)
{
    cards.insert(1, 0, 0x2000);
    EXPECT_EQ(transfer(1, cat({{0x81, 0x26}, Bytes(11, 0)})),
              (Bytes{0xFF, 0xFF, 0x2B, 0x00, 0x02, 0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0x32, 0x55}));
    // The transfer-size code once, then the packet size.
    EXPECT_EQ(iopRead32(Sio2Recv3), 0x83u);
    EXPECT_EQ(iopRead32(Sio2Recv3), 0x830000u);

    // Without the size query the standard card's figures answer.
    cards.useSizeInfo(false);
    const Bytes standard = transfer(1, cat({{0x81, 0x26}, Bytes(11, 0)}));
    EXPECT_EQ(Bytes(standard.begin() + 3, standard.begin() + 12),
              (Bytes{0x00, 0x02, 0x10, 0x00, 0x00, 0x40, 0x00, 0x00, 0x52}));

    // A new terminator ends every later reply.
    EXPECT_EQ(transfer(1, {0x81, 0x27, 0xAA, 0, 0}), (Bytes{0xFF, 0xFF, 0xFF, 0x2B, 0xAA}));
    EXPECT_EQ(iopRead32(Sio2Recv3), 0x8Bu);
    EXPECT_EQ(transfer(1, {0x81, 0x28, 0, 0, 0}), (Bytes{0xFF, 0xFF, 0x2B, 0xAA, 0x55}));
    EXPECT_EQ(setSector(1, 0)[8], 0xAA);

    // No card on port 0, nor in a slot beyond the multitap's four.
    transfer(0, {0x81, 0x11, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1D100u);
    sioState.mcSlot[1] = 9;
    transfer(1, {0x81, 0x11, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1D100u);
}

TEST_F(SioTest, GuestCountsStayWithinTheBuffersAndTheCard)
{
    auto& card = cards.insert(0, 0, 0x40);
    // A sector past the card's end, and one whose address would wrap 32 bits: nothing reaches the
    // component, the read answers zeros.
    for (u32 sector : {0x40u, 0x7C1F07Cu})
    {
        SCOPED_TRACE(sector);
        cards.calls.clear();
        setSector(0, sector);
        EXPECT_EQ(readFrame(0, 16), cat({{0xFF, 0xFF, 0xFF, 0x2B}, Bytes(16, 0), {0, 0x55}}));
        const Bytes data(16, 0);
        writeFrame(0, data, 0);
        transfer(0, {0x81, 0x82, 0, 0});
        EXPECT_EQ(cards.calls, (std::vector<std::string>{"size 0 0", "size 0 0", "size 0 0"}));
    }
    EXPECT_TRUE(std::all_of(card.begin(), card.end(), [](u8 b) { return b == 0xFF; }));

    // A frame size of 255 is cut to the largest reply the buffer holds.
    setSector(0, 0);
    readFrame(0, 255);
    EXPECT_EQ(sioState.bufCount, 255);
    EXPECT_EQ(cards.calls.back(), "read 0 0 0 250");

    // A multitap reply that goes on past the reply buffer answers 0xFF there.
    emuConfig.MultitapPort0_Enabled = true;
    const Bytes replies = transfer({word(0, 0x1FF)}, cat({{0x21, 0x12}, Bytes(0x1FD, 0)}));
    EXPECT_EQ(replies.back(), 0xFF);

    // Seventeen command words: the sixteenth is the last one started.
    iopWrite32(Sio2Ctrl, 0x3BC);
    for (u32 n = 0; n < 16; ++n)
        iopWrite32(Sio2Send3 + 4 * n, word(0, 1));
    for (int i = 0; i < 20; ++i)
        iopWrite8(Sio2Fifo, 0x61);
    EXPECT_EQ(sio2State.cmdPort, 16);
    EXPECT_EQ(sio2State.packetFill, 20);
}

TEST_F(SioTest, Sio2ControlAndThePacketBuffer)
{
    iopWrite32(Sio2Ctrl, 0x3BD);
    EXPECT_NE(iopHwWord(IOP_I_STAT) & 0x20000, 0u);
    EXPECT_EQ(iopRead32(Sio2Ctrl), 0x3BCu);

    // Words kept by the controller.
    for (u32 addr :
         {0x1F808240u, 0x1F808244u, 0x1F80825Cu, 0x1F808278u, 0x1F80827Cu, 0x1F808280u, 0x1F80823Cu})
    {
        iopWrite32(addr, addr ^ 0x5A5A);
        EXPECT_EQ(iopRead32(addr), addr ^ 0x5A5A);
    }
    EXPECT_EQ(sio2State.send1[0], 0x1F808240u ^ 0x5A5A);
    EXPECT_EQ(sio2State.send2[0], 0x1F808244u ^ 0x5A5A);
    EXPECT_EQ(sio2State.send2[3], 0x1F80825Cu ^ 0x5A5A);
    EXPECT_EQ(sio2State.send3[15], 0x1F80823Cu ^ 0x5A5A);

    // A full packet buffer takes no more replies; reading behind the replies is an overrun.
    iopWrite32(Sio2Ctrl, 0x3BC);
    sio2State.packetFill = Sio2PacketCapacity;
    iopWrite8(Sio2Fifo, 0x61);
    EXPECT_EQ(sio2State.packetFill, Sio2PacketCapacity);
    EXPECT_TRUE(consoleHas(L"*TAVRO*: sendSize >= 8448"));
    sio2State.recvIndex = Sio2PacketCapacity;
    EXPECT_EQ(iopRead8(Sio2FifoIn), 0) << "the read at the fill level stays inside the buffer";
    EXPECT_EQ(iopRead8(Sio2FifoIn), 0);
    EXPECT_TRUE(consoleHas(L"*TAVRO*: buffer overrun"));
}

TEST_F(SioTest, DmaChannelsFeedAndDrainThePacketBuffer)
{
    // IOP RAM's first page, through page tables of that one page.
    std::vector<u8> ram(1u << IopBlock::PageBits);
    std::vector<u8*> pages(0x2000, nullptr);
    pages[0] = ram.data();
    u8** const savedRead = iopMemReadTable;
    u8** const savedWrite = iopMemWriteTable;
    iopMemReadTable = iopMemWriteTable = pages.data();
    struct Restore
    {
        u8** read;
        u8** write;
        ~Restore()
        {
            iopMemReadTable = read;
            iopMemWriteTable = write;
        }
    } restore{savedRead, savedWrite};

    constexpr u32 Dpcr2 = 0x1F801570;
    setIopHwWord(Dpcr2, (1u << 19) | (1u << 23));
    // One block of 9 words: a pad poll whose reply (mode 0xBD from the kit) is 28 bytes long, then
    // bytes that start nothing.
    const Bytes block = cat({{0x01, 0x42}, Bytes(34, 0)});
    std::copy(block.begin(), block.end(), ram.begin() + 0x1000);
    iopWrite32(Sio2Ctrl, 0x3BC);
    iopWrite32(Sio2Send3, word(0, 36));
    iopWrite32(0x1F801540, 0x1000);
    iopWrite32(0x1F801544, 0x00010009);
    iopWrite32(0x1F801548, 0x01000201);
    EXPECT_EQ(sio2State.packetFill, 36);
    EXPECT_EQ(iopRead32(0x1F801540), 0x1000u + 36);
    EXPECT_NE(iopRegs.interrupt & (1u << IopEvent_Sio2In), 0u);
    EXPECT_EQ(iopRegs.eCycle[IopEvent_Sio2In], 2);
    EXPECT_EQ(padCalls().size(), 30u);

    // Channel 12 stops at the stored replies however many bytes it is asked for.
    iopWrite32(Sio2Ctrl, 0x3BD);
    iopWrite32(0x1F801550, 0x2000);
    iopWrite32(0x1F801554, 0x00020009);
    iopWrite32(0x1F801558, 0x41000200);
    EXPECT_EQ(iopRead32(0x1F801550), 0x2000u + 36);
    EXPECT_EQ(ram[0x2000], 0xFF);
    EXPECT_EQ(ram[0x2001], 0xBD);
    EXPECT_EQ(ram[0x2002], 0xFF);
    EXPECT_EQ(ram[0x2000 + 36], 0) << "nothing past the replies";
    EXPECT_EQ(iopRegs.eCycle[IopEvent_Sio2Out], 18);

    // Other control words start nothing.
    iopWrite32(0x1F801540, 0x1000);
    iopWrite32(0x1F801548, 0x01000200);
    EXPECT_EQ(iopRead32(0x1F801540), 0x1000u);
    // The completions clear the busy bits and flag DICR2 indexes 4 and 5 where enabled.
    constexpr u32 Dicr2 = 0x1F801574;
    setIopHwWord(Dicr2, 1u << 20);
    setIopHwWord(IOP_I_STAT, 0);
    iopDma11Interrupt();
    EXPECT_EQ(iopHwWord(0x1F801548) & (1u << 24), 0u);
    EXPECT_EQ(iopHwWord(Dicr2), (1u << 20) | (1u << 28));
    EXPECT_NE(iopHwWord(IOP_I_STAT) & 8, 0u);
    setIopHwWord(Dicr2, 1u << 21);
    iopDma12Interrupt();
    EXPECT_EQ(iopHwWord(0x1F801558) & (1u << 24), 0u);
    EXPECT_EQ(iopHwWord(Dicr2), (1u << 21) | (1u << 29));

    // From DMA, a byte that is not inside a command starts none until the next block.
    iopWrite32(Sio2Ctrl, 0x3BC);
    sioState.dmaBlockFlag = 0;
    sio2WriteFromDma(0x81);
    EXPECT_EQ(sioState.mcdState, 0);
}

TEST_F(SioTest, StatesFreezeAndACardSwapLooksRemoved)
{
    auto& card = cards.insert(0, 0);
    cards.insert(1, 0);
    transfer(0, {0x01, 0x42, 0x00});
    setSector(1, 0x1234);

    VectorStateSaver saver;
    sioFreezeState(saver);
    sio2Freeze(saver);
    const std::vector<u8> saved = saver.bytes();
    ASSERT_EQ(saved.size(), 32u + 320 + 128 + 8628);

    const SioState sio = sioState;
    sioReset();
    sio2State = {};
    emuConfig.McdEnableEjection = true;
    card[5] = 0;
    VectorStateLoader loader(saved);
    sioFreezeState(loader);
    sio2Freeze(loader);
    EXPECT_EQ(std::memcmp(&sio, &sioState, sizeof(sio)), 0);
    VectorStateSaver again;
    sioFreezeState(again);
    sio2Freeze(again);
    // The card of port 0 changed since the save: only its checksum differs.
    std::vector<u8> expected = saved;
    const u64 crc = cards.api.McdGetCRC(&cards.api, 0, 0);
    std::memcpy(expected.data() + 32 + 320, &crc, 8);
    EXPECT_EQ(again.bytes(), expected);

    // 128 probes of port 0 find no card, the 129th finds it; port 1 did not change.
    for (int i = 0; i < 128; ++i)
    {
        transfer(0, {0x81, 0x11});
        ASSERT_EQ(iopRead32(Sio2Recv1), 0x1D100u) << i;
    }
    transfer(0, {0x81, 0x11});
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1100u);
    transfer(1, {0x81, 0x11});
    EXPECT_EQ(iopRead32(Sio2Recv1), 0x1100u);

    // Positions out of range refuse the state.
    std::vector<u8> bad = saved;
    const s32 tooFar = 256;
    std::memcpy(bad.data() + 32 + offsetof(SioState, bufCount), &tooFar, 4);
    VectorStateLoader badSio(bad);
    EXPECT_THROW(sioFreezeState(badSio), Exception::SaveStateLoadError);
    bad = saved;
    const s32 fill = Sio2PacketCapacity + 1;
    std::memcpy(bad.data() + 32 + 320 + 128 + offsetof(Sio2State, packetFill), &fill, 4);
    VectorStateLoader badSio2(bad);
    sioFreezeState(badSio2);
    EXPECT_THROW(sio2Freeze(badSio2), Exception::SaveStateLoadError);
}
} // namespace

namespace
{
// The last sector's frames end at the card's last byte, and the last erase block at its end.
TEST_F(SioTest, TheCardsLastSectorReadsWritesAndErasesLikeAnyOther)
{
    constexpr u32 Sectors = 0x40, Last = Sectors - 1;
    auto& card = cards.insert(0, 0, Sectors);
    const Bytes stored = pattern(528, 9);
    std::copy(stored.begin(), stored.end(), card.begin() + Last * 528);
    const u8 frames[] = {128, 128, 128, 128, 16};

    setSector(0, Last);
    size_t at = 0;
    for (const u8 k : frames)
    {
        const Bytes part(stored.begin() + at, stored.begin() + at + k);
        EXPECT_EQ(readFrame(0, k), cat({{0xFF, 0xFF, 0xFF, 0x2B}, part, {xorOf(part), 0x55}})) << at;
        at += k;
    }

    setSector(0, Last);
    EXPECT_EQ(transfer(0, {0x81, 0x82, 0, 0}), (Bytes{0xFF, 0xFF, 0x2B, 0x55}));
    EXPECT_TRUE(std::all_of(card.begin() + (Sectors - 16) * 528, card.begin() + Sectors * 528,
                            [](u8 b) { return b == 0xFF; }));

    const Bytes data = pattern(528, 0x61);
    setSector(0, Last);
    at = 0;
    for (const u8 k : frames)
    {
        const Bytes part(data.begin() + at, data.begin() + at + k);
        EXPECT_EQ(writeFrame(0, part, xorOf(part)),
                  cat({{0xFF, 0xFF, 0xFF}, part, {0xFF, xorOf(part), 0x55}}))
            << at;
        at += k;
    }
    EXPECT_TRUE(std::equal(data.begin(), data.end(), card.begin() + Last * 528));
}

// A command's length has nine bits: the next command starts after exactly that many bytes, so
// a pad polled at the end of a long command on port 1 answers there, and the next one on port 0.
TEST_F(SioTest, CommandsOfMoreThan255BytesEndAtTheirLength)
{
    const Bytes poll = {0x01, 0x42, 0x00, 0x00, 0x00};
    const Bytes answer = {0xFF, 0x41, 0x5A, 0x12, 0x34};
    for (const u32 length : {0x100u, 0x12Cu, 0x1FFu})
    {
        SCOPED_TRACE(length);
        kitReset();
        kitSetResult("PADpoll/1", 0x41);
        kitSetResult("PADpoll/2", 0x5A);
        kitSetResult("PADpoll/3", 0x12);
        kitSetResult("PADpoll/4", 0x34);
        const Bytes replies =
            transfer({word(1, length), word(0, 5)}, cat({Bytes(length - 5, 0), poll, poll}));
        EXPECT_EQ(sio2State.packetFill, s32(length + 5));
        EXPECT_EQ(Bytes(replies.begin() + length - 5, replies.begin() + length), answer);
        EXPECT_EQ(Bytes(replies.end() - 5, replies.end()), answer);
        EXPECT_EQ(padCalls(), (std::vector<std::string>{"PADsetSlot 2 1", "PADstartPoll 2", "PADpoll 0x42",
                                                        "PADpoll 0x00", "PADpoll 0x00", "PADpoll 0x00",
                                                        "PADsetSlot 1 1", "PADstartPoll 1", "PADpoll 0x42",
                                                        "PADpoll 0x00", "PADpoll 0x00", "PADpoll 0x00"}));
    }
}
} // namespace

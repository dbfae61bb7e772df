/*
 * Checks the table of plugin kinds and the built-in functions that answer for exports a plugin
 * library lacks. The fixture tests load a kit library, call through the plugin manager or the
 * export pointers, and read the kit's call log to see what got through to the library. The last
 * two tests use no library: they point cdvdSource at a local table and call the fallbacks
 * directly. The call log, the GS ring and cdvdSource outlive a single step, so the log is cleared
 * before a measured step and cdvdSource is put back at the end.
 */
#include "PluginKitFixture.h"
#include "System/PluginFallbacks.h"
#include "common/src/Utilities/WxTestSupport.h"

TEST(PluginTypes, TableListsTheKindsInLoadOrderThenTheMemoryCardRow)
{
    // The position in this list is also the expected id, so the order counts: DEV9 comes last
    // although its mask is lower than those of USB and FW.
    const struct
    {
        const char* name;
        u32 typemask;
        u32 version;
    } expected[] = {{"GS", 0x01, 6},  {"PAD", 0x02, 2}, {"SPU2", 0x04, 5}, {"CDVD", 0x08, 5},
                    {"USB", 0x20, 3}, {"FW", 0x40, 2},  {"DEV9", 0x10, 3}};
    for (u32 id = 0; id < PluginId_Count; ++id)
    {
        EXPECT_STREQ(pluginTypeTable[id].shortname, expected[id].name);
        EXPECT_EQ(pluginTypeTable[id].id, id);
        EXPECT_EQ(pluginTypeTable[id].typemask, expected[id].typemask);
        EXPECT_EQ(pluginTypeTable[id].version, expected[id].version);
    }
    // The row at PluginId_Count has a null name and ends the list of kinds. The memory card row
    // lies beyond it, so a loop that stops at the null name does not reach it.
    EXPECT_EQ(pluginTypeTable[PluginId_Count].shortname, nullptr);
    EXPECT_EQ(pluginTypeTable[PluginId_Count].typemask, 0u);
    EXPECT_STREQ(pluginTypeTable[PluginId_Mcd].shortname, "Mcd");
    EXPECT_EQ(pluginTypeTable[PluginId_Mcd].id, PluginId_Mcd);
    // The name lookup turns the null of the end row into an empty string, which callers can print.
    EXPECT_STREQ(pluginShortName(PluginId_Count), "");
}

using PluginFallbacks = PluginKitTest;

TEST_F(PluginFallbacks, MissingExportsAreAnsweredByTheBuiltInOnes)
{
    loadKit("_bare");
    EXPECT_TRUE(plugins.AreLoaded());
    // These exports get no built-in answer: their pointers stay null, so a caller has to test them
    // before the call.
    for (void* optional : {(void*)GSopen2, (void*)GSreset, (void*)GSgifSoftReset, (void*)PADupdate,
                           (void*)SPU2async, (void*)SPU2setClockPtr, (void*)USBasync})
        EXPECT_EQ(optional, nullptr);

    // The common fallbacks: a passing test, no state, and nothing reaching the library.
    PluginFreezeData query = {123, nullptr};
    EXPECT_TRUE(plugins.DoFreeze(PluginId_USB, FREEZE_SIZE, &query));
    EXPECT_EQ(query.size, 0);
    VectorStateSaver saver;
    plugins.Freeze(PluginId_FW, saver);
    EXPECT_EQ(saver.bytes(), std::vector<u8>(4, 0));
    // Cleared here so that the count below covers only the four calls that follow.
    kitReset();
    plugins.SetSettingsFolder(L"/inis");
    plugins.SendSettingsFolder();
    plugins.KeyEvent(keyEvent{1, 1});
    plugins.Configure(PluginId_DEV9);
    EXPECT_EQ(kitCallCount(), 0);

    EXPECT_EQ(PADsetSlot(1, 1), 0);
    EXPECT_EQ(PADqueryMtap(1), 0);
    SPU2reset();
    // The two register writes are how the fallback resets the SPU2. Nothing else is in the log, so
    // the two PAD calls were answered without the library.
    EXPECT_EQ(kitCalls(),
              (std::vector<std::string>{"SPU2write 0x1f90019a 0x8000", "SPU2write 0x1f90059a 0x8000"}));

    char title[8] = "xxxxxxx";
    GSgetTitleInfo(title);
    EXPECT_STREQ(title, "GS");
    GSprintf(10, "frame %d of %s", 3, "ten");
    EXPECT_EQ(calls().back(), writeLnCall(L"frame 3 of ten"));
    GSsetGameCRC(1, 0);
    GSsetVsync(1);
    // Still the two writes from SPU2reset: neither the title, the CRC nor the vsync call reached
    // the library.
    EXPECT_EQ(kitCallCount(), 2);
}

namespace
{
// The last 16 quadwords of the GS ring, and its start where a packet runs on.
u32* ringTail()
{
    return reinterpret_cast<u32*>(gsRingBuffer.data + sizeof(gsRingBuffer.data) - 16 * 16);
}
u32* ringHead()
{
    return reinterpret_cast<u32*>(gsRingBuffer.data);
}

// A PACKED GIF tag with EOP and one register: NLOOP data quadwords follow it.
void putPacket(u32* at, u32 nloop, u32 first)
{
    // Bit 15 is EOP, and bit 28 of the second word is bit 60 of the tag, where the register count
    // starts. With nloop 2 the first word is 0x8002.
    at[0] = nloop | 0x8000;
    at[1] = 1u << 28;
    at[2] = at[3] = 0;
    // Each data word gets its own value, so a lost or swapped quadword shows up when the bytes are
    // compared.
    for (u32 q = 1; q <= nloop; ++q)
        for (int w = 0; w < 4; ++w)
            at[q * 4 + w] = first + q * 4 + w;
}
} // namespace

TEST_F(PluginFallbacks, GifTransferJoinsAPacketThatWrapsTheRing)
{
    loadKit("_bare");
    u32* const ring = ringTail();

    const struct
    {
        u32 start; // quadword where the packet starts
        u32 qwc;   // tag and data
    } cases[] = {
        {2, 3},  // inside the ring: passed straight on
        {14, 5}, // two quadwords before the end, three after the start
        {13, 3}, // ends exactly at the ring's end: the second part is empty
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.start);
        kitReset();
        u32 packet[8 * 4];
        putPacket(packet, c.qwc - 1, c.start * 100);
        // The part that fits before the ring's end. For start 14 and 5 quadwords that is 2, and
        // the other 3 go to the ring's start; for start 13 and 3 quadwords it is all 3, and the
        // second copy moves nothing.
        const u32 first = std::min(c.qwc, 16 - c.start);
        std::memcpy(ring + c.start * 4, packet, first * 16);
        std::memcpy(ringHead(), packet + first * 4, (c.qwc - first) * 16);

        GSgifTransfer(ring + c.start * 4, first);
        // A part that touches the ring's end is held back, even when the packet is already
        // complete, as with 13 + 3 = 16. The second call releases it, also when its size is 0.
        if (c.start + c.qwc >= 16)
        {
            EXPECT_EQ(kitCallCount(), 0);
            GSgifTransfer(ringHead(), c.qwc - first);
        }
        ASSERT_EQ(kitCalls(), std::vector<std::string>{"GSgifTransfer1 " + std::to_string(c.qwc)});
        const std::vector<u8> got = kitLastData(kitCalls()[0]);
        EXPECT_EQ(got,
                  std::vector<u8>(reinterpret_cast<u8*>(packet), reinterpret_cast<u8*>(packet) + c.qwc * 16));
    }
}

TEST_F(PluginFallbacks, APacketPartHeldForOneGsLibraryNeverReachesTheNext)
{
    u32* const ring = ringTail();
    // The held part has to be dropped both on an explicit unload and when a second Load replaces
    // the library.
    for (const bool unloadFirst : {true, false})
    {
        SCOPED_TRACE(unloadFirst ? "unloaded, then loaded" : "replaced");
        plugins.Load(PluginId_GS, kitKindFile(PluginId_GS, "_bare"));
        putPacket(ring + 14 * 4, 1, 0);
        GSgifTransfer(ring + 14 * 4, 2); // held until the rest arrives at the ring's start
        if (unloadFirst)
            plugins.Unload(PluginId_GS);
        plugins.Load(PluginId_GS, kitKindFile(PluginId_GS, "_bare"));

        kitReset();
        putPacket(ring + 2 * 4, 2, 200);
        GSgifTransfer(ring + 2 * 4, 3);
        // Three quadwords are the new packet alone, without the two held for the previous library.
        ASSERT_EQ(kitCalls(), std::vector<std::string>{"GSgifTransfer1 3"});
        const u8* packet = reinterpret_cast<const u8*>(ring + 2 * 4);
        EXPECT_EQ(kitLastData(kitCalls()[0]), std::vector<u8>(packet, packet + 3 * 16));
        plugins.Unload(PluginId_GS);
    }
}

TEST_F(PluginFallbacks, CdvdSectorsComeFromTheImageThroughTheActiveSource)
{
    TempFolder temp;
    ASSERT_TRUE(temp.IsOk());
    std::string image;
    // Every byte of a sector holds the sector's number, so any byte read back tells which sector
    // it came from.
    for (int sector = 0; sector < 20; ++sector)
        image.append(2048, char(sector));
    const wxString imagePath = temp / L"disc.iso";
    cdvdSourceFileName[CdvdSrc_Plugin] = imagePath;
    ASSERT_TRUE(writeTextFile(imagePath, image));

    const struct
    {
        const char* variant;
        std::vector<std::string> reads;
    } cases[] = {
        {"", {"CDVDreadSector 16 3"}},
        // Without its own readSector the library reads the track and its buffer gives the bytes.
        {"_bare", {"CDVDreadTrack 16 3", "CDVDgetBuffer"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.variant);
        loadKit(c.variant);
        plugins.Open();
        ASSERT_EQ(cdvdSource, &cdvdPluginSource);
        EXPECT_TRUE(loggedInOrder({"CDVDopen " + std::string(imagePath.utf8_str())}));

        kitReset();
        // A made-up cached value, so that the -1 after Close can only come from closing.
        cdvdCachedDiscType = 0x14;
        u8 sector[2352] = {};
        ASSERT_EQ(cdvdSource->readSector(sector, 16, 3), 0);
        EXPECT_EQ(kitCalls(), c.reads);
        // Mode 3 delivers 2048 bytes, so these are the first and the last byte of sector 16.
        EXPECT_EQ(sector[0], 16);
        EXPECT_EQ(sector[2047], 16);
        plugins.Close();
        EXPECT_TRUE(loggedInOrder({"CDVDclose"}));
        EXPECT_EQ(cdvdCachedDiscType, -1);
        plugins.Shutdown();
        plugins.Unload();
    }
}

namespace
{
u8 testToc[2064];
s32 testTocResult = 0;

// Copies the whole table even when the result reports a failure, so a caller that ignored the
// result would find usable data and be caught by the test.
s32 TAVRO_CALLBACK readTestToc(void* toc)
{
    std::memcpy(toc, testToc, sizeof(testToc));
    return testTocResult;
}

u8* testSectorBuffer = nullptr;
u8* TAVRO_CALLBACK getTestBuffer()
{
    return testSectorBuffer;
}

// Sectors from 100 on fail, which gives the test a read error to pass on.
s32 TAVRO_CALLBACK readTestTrack(u32 lsn, int)
{
    return lsn < 100 ? 0 : -1;
}
} // namespace

TEST(PluginCdvdFallbacks, SectorSizeFollowsTheModeAndAMissingBufferFails)
{
    // The fallbacks look up their functions through cdvdSource, so a local table with just these
    // entries is enough to run them.
    CdvdSourceApi source = {};
    source.readTrack = readTestTrack;
    source.getBuffer = getTestBuffer;
    source.getBuffer2 = PluginFallback::CDVDgetBuffer2;
    cdvdSource = &source;

    u8 sectorData[2352];
    std::memset(sectorData, 0x5A, sizeof(sectorData));
    testSectorBuffer = sectorData;
    // Modes 0 to 3 each have their own size, and 7 shows that a mode outside them is read as 2048
    // bytes.
    const struct
    {
        int mode;
        u32 bytes;
    } modes[] = {{0, 2352}, {1, 2340}, {2, 2328}, {3, 2048}, {7, 2048}};
    for (const auto& m : modes)
    {
        // One byte longer than the largest sector, so the byte just after the copy can be checked
        // for mode 0 too.
        u8 dest[2353] = {};
        EXPECT_EQ(PluginFallback::CDVDreadSector(dest, 8, m.mode), 0);
        EXPECT_EQ(cdvdSectorBytes, m.bytes) << m.mode;
        EXPECT_EQ(dest[m.bytes - 1], 0x5A);
        EXPECT_EQ(dest[m.bytes], 0);
    }
    u8 dest[2352];
    EXPECT_EQ(PluginFallback::CDVDreadSector(dest, 100, 3), -1);
    // With no buffer to copy from the fallback answers -2, which sets it apart from the -1 of a
    // failed track read.
    testSectorBuffer = nullptr;
    EXPECT_EQ(PluginFallback::CDVDgetBuffer2(dest), -2);
    // The local table is about to go out of scope. The checks above are EXPECTs, so a failed one
    // still gets to this line.
    cdvdSource = &cdvdPluginSource;
}

TEST(PluginCdvdFallbacks, DualInfoReadsTheLayerFromTheToc)
{
    CdvdSourceApi source = {};
    source.getTOC = readTestToc;
    cdvdSource = &source;
    // Flag 0x10 counts only together with 0x20 or 0x40: 0x90 is still type 0, while 0x30 is type 2
    // and takes its start from the later bytes. The start is a three-byte number, highest byte
    // first, less 0x2FFFF: 0x123456 gives 0xF3457.
    const struct
    {
        u8 flags;
        s32 tocResult;
        s32 result;
        s32 type;
        u32 start;
    } cases[] = {
        {0x00, 0, 0, 0, 0x123456 - 0x2FFFF}, // neither 0x20 nor 0x40: single layer
        {0x90, 0, 0, 0, 0x123456 - 0x2FFFF},
        {0x20, 0, 0, 1, 0x123456 - 0x2FFFF},
        {0x41, 0, 0, 1, 0x123456 - 0x2FFFF},
        {0x30, 0, 0, 2, 0x345678 - 0x2FFFF}, // the other layer order keeps its start further on
        {0x30, -1, -1, -7, 7},               // an unreadable TOC leaves the outputs alone
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(int(c.flags));
        std::memset(testToc, 0, sizeof(testToc));
        testToc[14] = c.flags;
        testToc[21] = 0x12, testToc[22] = 0x34, testToc[23] = 0x56;
        testToc[25] = 0x34, testToc[26] = 0x56, testToc[27] = 0x78;
        testTocResult = c.tocResult;
        // Start values that no good case expects, so the failing case can show that neither output
        // was touched.
        s32 type = -7;
        u32 start = 7;
        EXPECT_EQ(PluginFallback::CDVDgetDualInfo(&type, &start), c.result);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(start, c.start);
    }
    cdvdSource = &cdvdPluginSource;
}

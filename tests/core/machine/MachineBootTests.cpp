// The whole machine boots from a synthetic ROM on the back ends the run chooses (the interpreters
// unless told otherwise), driven by the emulation thread over the real plug-in manager, the GS
// thread and the test plug-in kit.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "Hw/Hw.h"
#include "MachineBootFixture.h"
#include "VU/VuRegisters.h"
#include "core/VU/VuMicroFixture.h"

namespace
{
// VU1, on the run's VU back end, builds a packet that must reach the GS plug-in byte for byte as
// the ROM holds it: the same on every back end.
TEST_F(MachineBootTest, BothProcessorsBootFromTheRomTalkThroughSifAndReachTheGsThroughPath3AndPath1)
{
    ASSERT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
    EXPECT_EQ(frameNumber, Fields);
    EXPECT_EQ(cpuRegs.pc, rom["ee_done"]) << std::hex << cpuRegs.pc;
    EXPECT_EQ(iopRegs.pc, rom["iop_done"]) << std::hex << iopRegs.pc;

    // The IOP answered the message through SIF0 with its bits inverted.
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(eeWord(0x30000 + 4 * i), ~eeWord(0x20020 + 4 * i)) << i;

    // Each packet reached the GS plug-in whole, once, on its path (PATH1 is the plug-in's plain
    // transfer); every field ended with a vsync there.
    const struct
    {
        const char* call;
        const char* label;
        size_t bytes;
    } packets[] = {{"GSgifTransfer3 ", "gif_packet", 32}, {"GSgifTransfer ", "vu1_gs_packet", 7 * 16}};
    const std::vector<std::string> calls = kitCalls();
    for (const auto& p : packets)
    {
        int sent = 0;
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].compare(0, std::strlen(p.call), p.call) == 0)
            {
                size_t size = 0;
                const u8* data = static_cast<const u8*>(kitCallData(int(i), &size));
                EXPECT_EQ(std::vector<u8>(data, data + size), romBytes(p.label, p.bytes)) << calls[i];
                ++sent;
            }
        EXPECT_EQ(sent, 1) << p.label;
    }
    EXPECT_EQ(callsStarting("GSgifTransfer"), 2) << "no other packet";
    EXPECT_EQ(callsStarting("GSvsync"), int(Fields));

    // Vsync interrupts came, one per field start, from the moment the EE took them.
    const u32 vsyncs = eeWord(0x50000);
    EXPECT_GE(vsyncs, 5u);
    EXPECT_LE(vsyncs, Fields + 1);

    for (const wchar_t* line : {L"EE: reset", L"IOP: reset", L"IOP: answer sent", L"EE: the IOP answered",
                                L"EE: packet sent", L"EE: VU1 kicked its packet", L"EE: 5 vsyncs"})
        EXPECT_TRUE(consoleHas(line)) << line;
    EXPECT_FALSE(consoleHas(L"wrong answer"));
}

// States taken at several fields of a run (from before the exchange to after the vsyncs were all
// counted), each thawed and run on to the same field, give the machine that the run from the same
// stop ended with, byte for byte: nothing the run depends on lies outside the state. (A stop
// itself delays the rest of that field's start to the next event test, so each reference run
// stops where its state was taken and nowhere else.)
TEST_F(MachineBootTest, StatesTakenMidRunAndThawedRunOnToTheSameMachine)
{
    const u32 stops[] = {1, 2, 3, 4, 5, 7, 9};
    ASSERT_TRUE(thread.RunToField(stops[0], waitFor));
    for (size_t i = 0; i < std::size(stops); ++i)
    {
        SCOPED_TRACE(testing::Message() << "taken at field " << stops[i]);
        const std::vector<u8> taken = freezeMachine();
        ASSERT_TRUE(thread.RunToField(Fields, waitFor));
        const std::vector<u8> ranThrough = freezeMachine();
        ASSERT_EQ(cpuRegs.pc, rom["ee_done"]);

        thawMachine(taken);
        ASSERT_EQ(frameNumber, stops[i]);
        EXPECT_EQ(freezeMachine(), taken) << "thawed, then frozen again";
        ASSERT_TRUE(thread.RunToField(Fields, waitFor));
        const std::vector<u8> resumed = freezeMachine();
        ASSERT_EQ(resumed.size(), ranThrough.size());
        const size_t first =
            std::mismatch(resumed.begin(), resumed.end(), ranThrough.begin()).first - resumed.begin();
        EXPECT_EQ(first, resumed.size()) << "first difference at byte " << first;
        EXPECT_EQ(iopRegs.pc, rom["iop_done"]);

        // On to the next stop from this one.
        if (i + 1 < std::size(stops))
        {
            thawMachine(taken);
            ASSERT_TRUE(thread.RunToField(stops[i + 1], waitFor));
        }
    }
}

// A disc whose SYSTEM.CNF names an ELF: the ROM, as a loader, has the IOP read the file through the
// drive and send it over SIF; the EE lays out its segment and starts it through the OSDSYS entry,
// where the fast boot identifies the game, and on at the entry point, where the game starts.
TEST_F(MachineBootTest, TheRomLoadsTheDiscsBootFileWhichRunsFromItsEntryPoint)
{
    const GuestProgram game{TAVRO_MACHINE_GAME_DIR, "boot_game"};
    std::ifstream in(TAVRO_MACHINE_GAME_DIR "/boot_game.elf", std::ios::binary);
    const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(elf.size(), IsoFixture::IsoSector) << "spans more than one sector";

    IsoFixture::Tree tree;
    tree.files["SYSTEM.CNF"] = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\nVER = 1.00\r\nVMODE = NTSC\r\n";
    tree.files["SLUS_123.45"] = elf;
    const std::string image = IsoFixture::makeIso(temp, tree, "-R");
    ASSERT_FALSE(image.empty()) << "genisoimage";
    u32 lsn = 0;
    while (size_t(lsn) * IsoFixture::IsoSector + elf.size() <= image.size() &&
           image.compare(size_t(lsn) * IsoFixture::IsoSector, elf.size(), elf) != 0)
        ++lsn;
    ASSERT_LT(size_t(lsn) * IsoFixture::IsoSector, image.size()) << "the boot file's sectors";

    // The loader's directory lookup is the test's: the ROM is told where the file lies.
    std::string code = rom.image;
    const u32 where[2] = {lsn, u32((elf.size() + IsoFixture::IsoSector - 1) / IsoFixture::IsoSector)};
    std::memcpy(&code[rom["boot_lsn"] - rom["start"]], &where[0], 4);
    std::memcpy(&code[rom["boot_sectors"] - rom["start"]], &where[1], 4);
    ASSERT_TRUE(writeTextFile(temp / L"bios.bin", machineBiosImage(code)));

    emuConfig.EnableFastBoot = true;
    emuConfig.Speedhacks.fastCDVD = 1;
    CdvdSourceType = CdvdSrc_Iso;
    cdvdSource = &cdvdIsoSource;
    cdvdSourceFileName[CdvdSrc_Iso] = temp / L"tree.iso";

    ASSERT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
    EXPECT_EQ(cpuRegs.pc, game["done"]) << std::hex << cpuRegs.pc;
    EXPECT_EQ(iopRegs.pc, rom["iop_done"]) << std::hex << iopRegs.pc;

    // The segment as the file holds it, the zero-filled area after it, the program's own store.
    u32 phoff, offset, vaddr, filesz, memsz;
    std::memcpy(&phoff, &elf[0x1C], 4);
    std::memcpy(&offset, &elf[phoff + 4], 4);
    std::memcpy(&vaddr, &elf[phoff + 8], 4);
    std::memcpy(&filesz, &elf[phoff + 16], 4);
    std::memcpy(&memsz, &elf[phoff + 20], 4);
    EXPECT_EQ(std::memcmp(eeMemoryBase + EeBlock::RamOffset + vaddr, &elf[offset], filesz), 0);
    EXPECT_EQ(eeWord(game["cleared"]), 1u);
    for (u32 at = game["cleared"] + 4; at < vaddr + memsz; at += 4)
        EXPECT_EQ(eeWord(at), 0u) << std::hex << at;

    // The game is identified from the disc and started at its entry point.
    ElfImage expected(L"boot_game.elf", elf.data(), s64(elf.size()));
    EXPECT_EQ(discSerial, L"SLUS-12345");
    EXPECT_EQ(gameCrc, expected.GetCRC());
    EXPECT_EQ(elfEntryPoint, game["start"]);
    char crcCall[48];
    std::snprintf(crcCall, sizeof(crcCall), "GSsetGameCRC 0x%08x", unsigned(gameCrc));
    EXPECT_EQ(callsStarting(crcCall), 1);

    for (const wchar_t* line : {L"EE: reset", L"IOP: reset", L"IOP: boot file sent", L"EE: boot file loaded",
                                L"game: running from its entry point"})
        EXPECT_TRUE(consoleHas(line)) << line;
}
// A VU0 program that never ends holds the EE in an interlocked transfer, as it would the console:
// the emulation thread still suspends, resumes into the same wait and ends.
TEST_F(MachineBootTest, AnEndlessVu0ProgramLetsTheMachineSuspendResumeAndEnd)
{
    ASSERT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
    // A branch to itself with an empty delay slot, lower word first.
    const u32 micro[] = {Enc::b(-1), Enc::nop, Enc::lnop, Enc::nop};
    std::memcpy(VU0.microMemory, micro, sizeof(micro));
    cpuRegs.pc = rom["ee_vu0_wait"];

    u32 vuCycles = VU0.cycle;
    for (int round = 0; round < 3; ++round)
    {
        thread.Resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto suspended = std::async(std::launch::async, [this] { thread.Suspend(true); });
        if (suspended.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        {
            ADD_FAILURE() << "round " << round << ": the emulation thread did not suspend";
            std::_Exit(1); // the thread still waits on VU0: nothing can end it cleanly
        }
        EXPECT_TRUE(VU0.VI[VuRegVpuStat].UL[0] & 1) << "round " << round;
        EXPECT_NE(VU0.cycle, vuCycles) << "round " << round << ": VU0 ran on"; // the count wraps
        vuCycles = VU0.cycle;
        EXPECT_EQ(cpuRegs.pc, rom["ee_vu0_wait"] + 4)
            << std::hex << cpuRegs.pc << ": the transfer runs again";
    }
    // The exit ends the thread while it waits.
    thread.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto ended = std::async(std::launch::async, [this] { thread.Cancel(); });
    if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the emulation thread did not end";
        std::_Exit(1);
    }
}

// A VU program that loops until VI1 is cleared, which its VIF waits on at a flush while the EE
// waits for the transfer: the emulation thread still suspends and resumes into the same wait, once
// the program ends the transfer and the EE go on, and the exit ends the thread while it waits.
struct LoopingVuWait
{
    VURegisters& vu;
    BaseVuCpuProvider* cpu;
    u32 runningBit; // of VPU-STAT
    u32 channel;    // CHCR of the VIF's DMA channel
    const char* start;
};

class MachineVuWaitTest : public MachineBootTest
{
protected:
    void expectALoopingWaitSuspendsResumesAndEnds(const LoopingVuWait& w);
};

void MachineVuWaitTest::expectALoopingWaitSuspendsResumesAndEnds(const LoopingVuWait& w)
{
    // 0x00: IBNE vi1, vi0 to itself; 0x10 ends (TPC 0x20). Lower word first.
    const u32 micro[] = {Enc::lower(0x29, 0, 0, 1, u32(-1)),
                         Enc::nop,
                         Enc::lnop,
                         Enc::nop,
                         Enc::lnop,
                         Enc::E | Enc::nop,
                         Enc::lnop,
                         Enc::nop};
    std::memcpy(w.vu.microMemory, micro, sizeof(micro));
    w.cpu->Clear(0, sizeof(micro)); // as an upload would: a compiled back end drops its program
    w.vu.VI[1].UL[0] = 1;
    cpuRegs.pc = rom[w.start];
    thread.stopAtField = ~0u; // only the test suspends

    // What the VU ran, summed per suspend: a fast back end outruns the 32-bit count.
    u64 vuCyclesRun = 0;
    // Runs and suspends the thread until the VU has run on; on a busy host a suspend may come first.
    auto runUntilVuRanOn = [&](const char* what)
    {
        const u64 before = vuCyclesRun;
        for (int tries = 0; tries < 50 && vuCyclesRun == before; ++tries)
        {
            const u32 vuCycles = w.vu.cycle;
            thread.Resume();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            auto suspended = std::async(std::launch::async, [this] { thread.Suspend(true); });
            if (suspended.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            {
                ADD_FAILURE() << what << ": the emulation thread did not suspend";
                std::_Exit(1); // the thread still waits on the VU: nothing can end it cleanly
            }
            vuCyclesRun += u32(w.vu.cycle - vuCycles);
        }
        EXPECT_NE(vuCyclesRun, before) << what << ": the VU ran on";
        EXPECT_TRUE(VU0.VI[VuRegVpuStat].UL[0] & w.runningBit) << what;
        EXPECT_TRUE(eeHwWord(w.channel) & 0x100) << what << ": the transfer waits";
        EXPECT_NE(cpuRegs.pc, rom["ee_vif_waited"]) << what;
    };
    for (const char* round : {"round 1", "round 2", "round 3"})
        runUntilVuRanOn(round);

    w.vu.VI[1].UL[0] = 0;
    // The VIF is charged two EE cycles for each VU cycle its flush waited through, up to the
    // longest event delay, and its next step comes that late: as many fields on as the VU ran
    // before the host's suspend came, so the wait is bounded by what the VU ran, not by a count of
    // fields.
    constexpr u32 EeCyclesPerField = 4900000; // a little under an NTSC field: the bound errs long
    const u64 charged = std::min<u64>(2 * vuCyclesRun, 0x7FFFFFFF) / EeCyclesPerField + 8;
    for (u64 field = 0; field < charged && cpuRegs.pc != rom["ee_vif_waited"]; ++field)
        ASSERT_TRUE(thread.RunToField(frameNumber + 1, waitFor)) << "field " << frameNumber;
    EXPECT_EQ(cpuRegs.pc, rom["ee_vif_waited"])
        << std::hex << cpuRegs.pc << " after " << std::dec << charged << " fields";
    EXPECT_FALSE(VU0.VI[VuRegVpuStat].UL[0] & w.runningBit);
    EXPECT_EQ(w.vu.VI[VuRegTpc].UL[0], 0x20u);
    EXPECT_FALSE(eeHwWord(w.channel) & 0x100);

    // The exit ends the thread while it waits again.
    w.vu.VI[1].UL[0] = 1;
    cpuRegs.pc = rom[w.start];
    thread.stopAtField = ~0u;
    runUntilVuRanOn("before the exit");
    thread.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto ended = std::async(std::launch::async, [this] { thread.Cancel(); });
    if (ended.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    {
        ADD_FAILURE() << "the emulation thread did not end";
        std::_Exit(1);
    }
}

TEST_F(MachineVuWaitTest, ALoopingVu1ProgramTheEeWaitsOnLetsTheMachineSuspendAndResume)
{
    ASSERT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
    expectALoopingWaitSuspendsResumesAndEnds({VU1, vu1Cpu, 0x100, 0x10009000, "ee_vu1_wait"});
}

TEST_F(MachineVuWaitTest, ALoopingVu0ProgramVif0WaitsOnLetsTheMachineSuspendResumeAndEnd)
{
    ASSERT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
    expectALoopingWaitSuspendsResumesAndEnds({VU0, vu0Cpu, 0x1, 0x10008000, "ee_vif0_wait"});
}
} // namespace

#pragma once

// The EE DMA channels over the test machine's memory: channel registers written directly, the
// channel events run by hand as the event test would run them, in order of posting.

#include <cstring>
#include <string>
#include <vector>

#include "DMA/Dmac.h"
#include "core/EeMemoryFixture.h"
#include "GS/GS.h"
#include "DMA/GifDma.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "EE/R5900Events.h"
#include "DMA/SprDma.h"
#include "VIF/Vif.h"

constexpr u32 GifBase = 0x1000A000;
constexpr u32 FromSprBase = 0x1000D000;
constexpr u32 ToSprBase = 0x1000D400;
constexpr u32 DMA_SADR = 0x80;
constexpr u32 D_SQWC = 0x1000E030;
constexpr u32 D_RBSR = 0x1000E040;
constexpr u32 D_RBOR = 0x1000E050;
constexpr u32 D_STADR = 0x1000E060;
constexpr u32 ChcrStr = 0x100;

// A DMA tag: QWC, id, IRQ and ADDR.
inline std::vector<u32> dmaTag(u32 id, u32 qwc, u32 addr = 0, bool irq = false)
{
    return {qwc | (id << 28) | (irq ? 0x80000000u : 0u), addr, 0, 0};
}

class DmaTest : public EeMemoryTest
{
protected:
    void SetUp() override
    {
        EeMemoryTest::SetUp();
        cpuRegs.pendingEvents = 0;
        cpuRegs.cycle = 0;
        setEeHwWord(D_CTRL, 1);
        spr0Done = spr1Done = false;
        sprMfifoQwc = 0;
        gifMfifoState = gifRingQwc = gifStepCycles = 0;
        gifChainDone = false;
        gifPath1Queue.readPos = gifPath1Queue.writePos = 0;
        gifPathReset();
        gifArbitrationState = 0x555;
        gsSignalPending = 0;
        vif1Reset();
    }

    static u32 reg(u32 channel, u32 r) { return eeHwWord(channel + r); }
    static void setReg(u32 channel, u32 r, u32 v) { setEeHwWord(channel + r, v); }
    static u8* spr() { return eeMemoryBase + EeBlock::ScratchOffset; }
    static bool pending(u32 event) { return cpuRegs.pendingEvents & (1u << event); }

    // Distinct bytes for every quadword of every test.
    static void fill(u8* p, u32 qwc, u32 seed)
    {
        for (u32 i = 0; i < qwc * 16; ++i)
            p[i] = u8(seed * 131 + i * 7 + (i >> 8));
    }

    static void put(u8* p, const std::vector<u32>& words) { std::memcpy(p, words.data(), words.size() * 4); }

    // Runs the channel events of the DMA units that are due, until none is pending; the number run.
    static int runEvents(int limit = 1000)
    {
        static const u32 ids[] = {EeEvent_Gif, EeEvent_FromSpr, EeEvent_ToSpr, EeEvent_GifMfifo};
        int run = 0;
        for (bool any = true; any && run < limit;)
        {
            any = false;
            for (u32 id : ids)
            {
                if (!pending(id))
                    continue;
                cpuRegs.pendingEvents &= ~(1u << id);
                any = true;
                ++run;
                if (id == EeEvent_Gif)
                    gifInterrupt();
                else if (id == EeEvent_FromSpr)
                    sprFromInterrupt();
                else if (id == EeEvent_ToSpr)
                    sprToInterrupt();
                else
                    gifMfifoInterrupt();
            }
        }
        return run;
    }

    static bool logged(const std::wstring& text) { return consoleText().find(text) != std::wstring::npos; }
};

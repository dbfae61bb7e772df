#pragma once

// The IPU with both DMA channels over a host EE memory block, driven through its register pages
// and the DMA channel registers as the guest drives them, with the test decoder of
// FakeIpuDecoder.cpp in place of the picture commands.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DMA/Dmac.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "Hw/HwHandlers.h"
#include "IPU/Ipu.h"
#include "IPU/IpuDecode.h"
#include "Memory/Memory.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "common/src/Utilities/RecordingWriter.h"

// What the test decoder was asked to do.
namespace FakeIpuDecoder
{
// The command words of the IDEC and BDEC set-ups.
inline std::vector<u32> setUps;
// What the address increment gives, and the bits it consumes.
inline s32 increment = 0;
inline u32 incrementBits = 0;
} // namespace FakeIpuDecoder

constexpr u32 FromIpuBase = 0x1000B000;
constexpr u32 ToIpuBase = 0x1000B400;
constexpr u32 ChcrStr = 1u << 8;
constexpr u32 ChcrChain = 1u << 2;

// Bits written as text ("0101 1"; spaces are ignored), most significant first, into bytes.
class BitStream
{
public:
    BitStream& bits(const std::string& text)
    {
        for (char c : text)
        {
            if (c == ' ')
                continue;
            if (m_count % 8 == 0)
                m_bytes.push_back(0);
            if (c == '1')
                m_bytes.back() |= 0x80 >> (m_count % 8);
            ++m_count;
        }
        return *this;
    }
    BitStream& bytes(const std::vector<u8>& values)
    {
        for (u8 v : values)
            for (int i = 7; i >= 0; --i)
                bits((v >> i) & 1 ? "1" : "0");
        return *this;
    }
    // The 32 bits from bit `at` on, zeros past the end.
    u32 peek32(size_t at) const
    {
        u32 v = 0;
        for (size_t i = at; i < at + 32; ++i)
        {
            const bool bit = i / 8 < m_bytes.size() && (m_bytes[i / 8] & (0x80 >> (i % 8)));
            v = (v << 1) | bit;
        }
        return v;
    }
    // Whole quadwords, the last one padded with zeros.
    std::vector<u128> quadwords() const
    {
        std::vector<u128> q((m_bytes.size() + 15) / 16);
        if (!m_bytes.empty())
            std::memcpy(q.data(), m_bytes.data(), m_bytes.size());
        return q;
    }

private:
    std::vector<u8> m_bytes;
    size_t m_count = 0;
};

// Quadwords whose bytes count up from `first`.
inline std::vector<u128> countingQuadwords(u32 count, u8 first = 1)
{
    std::vector<u128> q(count);
    u8* b = reinterpret_cast<u8*>(q.data());
    for (u32 i = 0; i < count * 16; ++i)
        b[i] = static_cast<u8>(first + i);
    return q;
}

class IpuTest : public RecordingConsoleTest
{
protected:
    static constexpr u32 Intc8 = 1u << INTC_IPU;

    static void SetUpTestSuite()
    {
        block = static_cast<u8*>(std::aligned_alloc(4096, EeBlock::Size));
        ASSERT_NE(block, nullptr);
    }
    static void TearDownTestSuite()
    {
        std::free(block);
        block = nullptr;
    }

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        savedBase = eeMemoryBase;
        savedFixes = emuConfig.Gamefixes;
        eeMemoryBase = block;
        emuConfig.Gamefixes.bitset = 0;
        resetMachine();
    }

    // The EE side as after a reset, with the DMAC enabled and the first MiB of RAM zero.
    static void resetMachine()
    {
        std::memset(block, 0, 0x100000);
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        cpuRegs = {};
        gifArbitrationState = 0x555;
        ipuHardReset();
        ipuDmaReset();
        FakeIpuDecoder::setUps.clear();
        FakeIpuDecoder::increment = 0;
        FakeIpuDecoder::incrementBits = 0;
        setEeHwWord(D_CTRL, 1);
    }

    void TearDown() override
    {
        eeMemoryBase = savedBase;
        emuConfig.Gamefixes = savedFixes;
        cpuRegs = {};
        RecordingConsoleTest::TearDown();
    }

    // ---- The guest's accesses ----

    static const VtlbHandlerSet& page(u32 addr) { return eeHwPageHandlers[(addr >> 12) & 0xF]; }
    static u32 read(u32 addr) { return page(addr).read32(addr); }
    static void write(u32 addr, u32 value) { page(addr).write32(addr, value); }
    static u64 read64(u32 addr)
    {
        u64 v = 0;
        page(addr).read64(addr, &v);
        return v;
    }
    // IPU_in_FIFO and IPU_out_FIFO.
    static void push(const u128& q) { page(0x10007010).write128(0x10007010, &q); }
    static void push(const std::vector<u128>& qs, size_t first = 0, size_t count = ~size_t(0))
    {
        for (size_t i = first; i < qs.size() && i - first < count; ++i)
            push(qs[i]);
    }
    static u128 pop()
    {
        u128 q = {};
        page(0x10007000).read128(0x10007000, &q);
        return q;
    }

    static void command(u32 code, u32 fields = 0) { write(IPU_CMD, (code << 28) | fields); }
    static bool busy() { return eeHwWord(IPU_CTRL) & IPU_BUSY; }
    static bool cmdBusy() { return eeHwWord(IPU_CMD_BUSY_WORD) & IPU_BUSY; }
    static bool topBusy() { return eeHwWord(IPU_TOP_BUSY_WORD) & IPU_BUSY; }
    // Takes the IPU interrupt request: whether one was raised since the last call.
    static bool takeIntc()
    {
        const bool raised = eeHwWord(INTC_STAT) & Intc8;
        setEeHwWord(INTC_STAT, eeHwWord(INTC_STAT) & ~Intc8);
        return raised;
    }

    // ---- Memory and the DMA channels ----

    static u8* ram(u32 addr) { return block + EeBlock::RamOffset + addr; }
    static void store(u32 addr, const std::vector<u128>& qs)
    {
        std::memcpy(ram(addr), qs.data(), qs.size() * 16);
    }
    static std::vector<u128> load(u32 addr, u32 count)
    {
        std::vector<u128> q(count);
        std::memcpy(q.data(), ram(addr), count * 16);
        return q;
    }
    static void storeTag(u32 addr, u32 id, u32 qwc, u32 tagAddr = 0, bool irq = false)
    {
        const u32 words[4] = {(irq ? 0x80000000u : 0) | (id << 28) | qwc, tagAddr, 0, 0};
        std::memcpy(ram(addr), words, sizeof(words));
    }
    static void startChannel(u32 base, u32 chcr, u32 madr, u32 qwc, u32 tadr = 0)
    {
        setEeHwWord(base + DMA_MADR, madr);
        setEeHwWord(base + DMA_QWC, qwc);
        setEeHwWord(base + DMA_TADR, tadr);
        write(base + DMA_CHCR, chcr | ChcrStr);
    }
    static bool running(u32 base) { return eeHwWord(base + DMA_CHCR) & ChcrStr; }
    static bool pending(u32 id) { return cpuRegs.pendingEvents & (1u << id); }

    // The event test's share for the IPU: the fromIPU and toIPU events, due in that order, until
    // neither is pending.
    static void runEvents()
    {
        for (int i = 0; i < 10000; ++i)
        {
            if (pending(EeEvent_FromIpu))
            {
                cpuRegs.pendingEvents &= ~(1u << EeEvent_FromIpu);
                ipu0DmaComplete();
            }
            else if (pending(EeEvent_ToIpu))
            {
                cpuRegs.pendingEvents &= ~(1u << EeEvent_ToIpu);
                ipu1DmaEvent();
            }
            else
            {
                return;
            }
        }
        ADD_FAILURE() << "the IPU DMA events never settle";
    }

    // Runs the events and polls IPU_CTRL, as a guest waiting for the IPU, until done() or a bound.
    template <typename Done>
    static bool pollUntil(Done done)
    {
        for (int i = 0; i < 1000; ++i)
        {
            runEvents();
            if (done())
                return true;
            read(IPU_CTRL);
        }
        return false;
    }

    static std::vector<std::wstring> lines()
    {
        std::vector<std::wstring> texts;
        for (const RecordedCall& c : calls())
            if (c.op == L"WriteLn")
                texts.push_back(c.text);
        return texts;
    }
    static bool saw(const std::wstring& text)
    {
        for (const std::wstring& l : lines())
            if (l.find(text) != std::wstring::npos)
                return true;
        return false;
    }

private:
    static inline u8* block = nullptr;
    u8* savedBase = nullptr;
    GamefixConfig savedFixes;
};

inline bool operator==(const u128& a, const u128& b)
{
    return a.lo == b.lo && a.hi == b.hi;
}

inline void PrintTo(const u128& q, std::ostream* os)
{
    *os << std::hex << q.hi << ":" << q.lo << std::dec;
}

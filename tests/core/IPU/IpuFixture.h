#pragma once

// The IPU with both DMA channels over a host EE memory block, driven through its register pages
// and the DMA channel registers as the guest drives them.

#include <algorithm>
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
    // Zero bits up to the next byte boundary.
    BitStream& alignToByte()
    {
        while (m_count % 8)
            bits("0");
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

// Quadwords of eight equal 16-bit values.
inline std::vector<u128> repeatedQuadwords(u32 count, u16 sample)
{
    const u64 half = sample * 0x0001000100010001ull;
    return std::vector<u128>(count, u128{half, half});
}

// A CSC macroblock: Y 16x16, Cb 8x8, Cr 8x8 bytes.
constexpr u32 CscInputQuadwords = 24;
constexpr u32 CscRgb32Quadwords = 64;

// What CSC makes of macroblocks of YCbCr bytes: each pixel takes the chroma samples of its 2x2 group
// through 16-bit fixed-point products, A 0x80.
inline std::vector<u128> cscRgb32(const std::vector<u128>& macroblocks)
{
    auto high = [](s32 a, s32 b) { return (a * b) >> 16; };
    auto sat16 = [](s32 v) { return std::clamp(v, -32768, 32767); };
    auto channel = [&](s32 v) { return static_cast<u8>(std::clamp((sat16(v) + 1) >> 1, 0, 255)); };
    const u8* in = reinterpret_cast<const u8*>(macroblocks.data());
    std::vector<u128> out(macroblocks.size() / CscInputQuadwords * CscRgb32Quadwords);
    u8* pixel = reinterpret_cast<u8*>(out.data());
    for (size_t m = 0; m < out.size() / CscRgb32Quadwords; ++m, in += CscInputQuadwords * 16)
        for (u32 p = 0; p < 256; ++p, pixel += 4)
        {
            const u32 chroma = (p / 32) * 8 + (p % 16) / 2;
            const s32 y = static_cast<s32>((static_cast<u32>(std::max(in[p] - 16, 0)) * 256 * 596) >> 16);
            const s32 cb = static_cast<s16>((in[256 + chroma] - 128) * 256);
            const s32 cr = static_cast<s16>((in[320 + chroma] - 128) * 256);
            pixel[0] = channel(y + high(cr, 816));
            pixel[1] = channel(y + sat16(high(cr, -416) + high(cb, -200)));
            pixel[2] = channel(y + high(cb, 1032));
            pixel[3] = 0x80;
        }
    return out;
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
    static u32 outCount() { return (eeHwWord(IPU_CTRL) & IPU_CTRL_OFC) >> IPU_CTRL_OFC_SHIFT; }
    // Takes the IPU interrupt request: whether one was raised since the last call.
    static bool takeIntc()
    {
        const bool raised = eeHwWord(INTC_STAT) & Intc8;
        setEeHwWord(INTC_STAT, eeHwWord(INTC_STAT) & ~Intc8);
        return raised;
    }

    // The guest's side of a running command: pops IPU_out_FIFO while it holds output, else pushes
    // the next of `input` when IPU_in_FIFO has room, polling IPU_CTRL after each, until the IPU is
    // idle with its output taken. Returns what it popped.
    static std::vector<u128> runCommand(const std::vector<u128>& input = {}, size_t first = 0)
    {
        std::vector<u128> out;
        while (busy() || outCount() > 0)
        {
            if (outCount() > 0)
                out.push_back(pop());
            else if (first < input.size() && ipuBitReader.IFC < 8)
                push(input[first++]);
            else
            {
                ADD_FAILURE() << "the command waits for input it is not given";
                break;
            }
            read(IPU_CTRL);
        }
        return out;
    }
    // Pushes quadwords, polling IPU_CTRL while IPU_in_FIFO is full so that the command takes some.
    static void feed(const std::vector<u128>& qs, size_t first = 0, size_t count = ~size_t(0))
    {
        for (size_t i = first; i < qs.size() && i - first < count; ++i)
        {
            for (int polls = 0; ipuBitReader.IFC == 8 && polls < 8; ++polls)
                read(IPU_CTRL);
            ASSERT_LT(ipuBitReader.IFC, 8u) << "the command takes no more input";
            push(qs[i]);
        }
        read(IPU_CTRL);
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

#pragma once

// What a test of PATH1 kicks starts from and leaves behind: an empty GS ring probe, reset GIF
// paths, no pending signal and an empty PATH1 queue; GIF_STAT as it was before.

#include <vector>

#include "DMA/GifDma.h"
#include "GS/GS.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "core/GS/GsRingProbe.h"

// GIF_STAT: PATH3 holds the GIF (APATH), the GIF is paused (PSE), PATH1 has packets queued (P1Q).
constexpr u32 GifStatApathPath3 = 3u << 10, GifStatPse = 1u << 3, GifStatP1q = 1u << 8;

class GifPath1TestState
{
public:
    void begin()
    {
        m_savedStat = eeHwWord(GIF_STAT);
        GsRingProbe::restart();
        gifPathReset();
        gsSignalPending = 0;
        gifPath1Queue.readPos = gifPath1Queue.writePos = 0;
    }
    void end()
    {
        gifPath1Queue.readPos = gifPath1Queue.writePos = 0;
        setEeHwWord(GIF_STAT, m_savedStat);
        gifPathReset();
    }

    // The bytes the PATH1 queue holds.
    static std::vector<u8> queued()
    {
        const GifPath1Queue& q = gifPath1Queue;
        return {q.data + size_t(q.readPos) * 16, q.data + size_t(q.writePos) * 16};
    }

private:
    u32 m_savedStat = 0;
};

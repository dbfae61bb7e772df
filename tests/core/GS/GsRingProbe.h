#pragma once

// What the emulation side posted to the GS thread, read back out of the GS ring. In the machine
// tests the GS thread does not run, so the packets stay where the producer published them; the
// probe reads them from a mark to the write position (reading does not consume them).

#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "GS/MTGS.h"
#include "System/Config.h"

namespace GsRingProbe
{
// One published packet: its header words and, for GIF data and vsyncs, the quadwords it carries.
struct Packet
{
    u32 command;
    std::array<u32, 2> args; // data packets: the quadword count and 0
    std::vector<u8> data;
};

inline u32 mark = 0;

// Drops what is queued (as the GS reset does) and reads from the current write position on. The
// vsync queue of a GS thread that never runs is made deep enough never to be waited on.
inline void restart()
{
    emuConfig.GS.VsyncQueueSize = INT_MAX;
    mtgsThread.ResetGS();
    mark = mtgsThread.WritePos();
}

// Reads from the current write position on.
inline void clear()
{
    mark = mtgsThread.WritePos();
}

inline bool isDataPacket(u32 command)
{
    return command <= GsRingPath3 || command == GsRingVsync;
}

// Every packet published since the mark, in order.
inline std::vector<Packet> packets()
{
    std::vector<Packet> all;
    const u32 end = mtgsThread.WritePos();
    for (u32 pos = mark; pos != end;)
    {
        u32 header[4];
        std::memcpy(header, gsRingBuffer.data + size_t(pos) * 16, 16);
        Packet p = {header[0], {header[1], header[2]}, {}};
        pos = (pos + 1) & GsRingMask;
        if (isDataPacket(p.command))
        {
            p.args[1] = 0;
            for (u32 i = 0; i < header[1]; ++i, pos = (pos + 1) & GsRingMask)
                p.data.insert(p.data.end(), gsRingBuffer.data + size_t(pos) * 16,
                              gsRingBuffer.data + size_t(pos) * 16 + 16);
        }
        all.push_back(std::move(p));
    }
    return all;
}

// The packets of one command.
inline std::vector<Packet> packets(u32 command)
{
    std::vector<Packet> some;
    for (Packet& p : packets())
        if (p.command == command)
            some.push_back(std::move(p));
    return some;
}

// The GIF data packets of the three paths.
inline std::vector<Packet> gifPackets()
{
    std::vector<Packet> some;
    for (Packet& p : packets())
        if (p.command <= GsRingPath3)
            some.push_back(std::move(p));
    return some;
}

// Each packet as its command and header words, data left out.
inline std::vector<std::array<u32, 3>> headers()
{
    std::vector<std::array<u32, 3>> all;
    for (const Packet& p : packets())
        all.push_back({p.command, p.args[0], p.args[1]});
    return all;
}

// Whether the GS thread has consumed everything published.
inline bool drained()
{
    return mtgsThread.ReadPos() == mtgsThread.WritePos();
}

// A PATH2 packet of one quadword (a GIF tag with EOP and no data), published without waking the
// thread.
inline void postPath2Packet()
{
    const u32 tag[4] = {0x8000, 0, 0, 0};
    mtgsThread.PrepDataPacket(1, GsRingPath2);
    mtgsThread.WriteRingData(tag, 1);
    mtgsThread.CommitDataPacket();
}
} // namespace GsRingProbe

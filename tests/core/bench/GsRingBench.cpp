// GS ring throughput: PATH2 IMAGE packets through the path parser and the ring to a GS thread whose
// plug-in drops them, beside a plain memcpy of the same blocks into a buffer of the ring's size.
//
//     gs_ring_bench [packets of 64 KiB, default 8192]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchClock.h"
#include "BenchPlugins.h"
#include "GS/GifPath.h"
#include "GS/MTGS.h"
#include "System/PluginManager.h"

namespace
{
constexpr u32 PacketQwc = 4096;

void TAVRO_CALLBACK dropTransfer(const u32*, u32) {}

std::vector<u8> makePacket()
{
    std::vector<u8> packet(size_t(PacketQwc) * 16);
    for (size_t i = 0; i < packet.size(); ++i)
        packet[i] = u8(i * 31 + 7);
    const u32 tag[4] = {(PacketQwc - 1) | 0x8000u, 2u << 26, 0, 0};
    std::memcpy(packet.data(), tag, 16);
    return packet;
}
} // namespace

int main(int argc, char** argv)
{
    const u32 packets = argc > 1 ? std::max(1ul, std::strtoul(argv[1], nullptr, 10)) : 8192; // 512 MiB
    SysCorePlugins plugins;
    loadBenchPluginKit(plugins);
    plugins.Init(PluginId_GS);
    GSgifTransfer2 = dropTransfer;
    plugins.Open(PluginId_GS);
    mtgsThread.WaitForGsOpen();
    gifPathReset();

    const std::vector<u8> packet = makePacket();
    const double bytes = double(packets) * packet.size();

    double start = nowSeconds();
    for (u32 i = 0; i < packets; ++i)
    {
        mtgsThread.PrepDataPacket(PacketQwc, GsRingPath2);
        gifPathCopyPath2(packet.data(), PacketQwc);
        mtgsThread.CommitDataPacket();
    }
    mtgsThread.WaitUntilIdle();
    const double ringSeconds = nowSeconds() - start;

    std::vector<u8> target(sizeof(gsRingBuffer.data));
    const size_t slots = target.size() / packet.size();
    start = nowSeconds();
    for (u32 i = 0; i < packets; ++i)
        std::memcpy(target.data() + (i % slots) * packet.size(), packet.data(), packet.size());
    const double copySeconds = nowSeconds() - start;

    std::printf("GS ring (parser, ring, MTGS): %8.1f MB/s\n", bytes / ringSeconds / 1e6);
    std::printf("memcpy of the same blocks:    %8.1f MB/s  (checksum %u)\n", bytes / copySeconds / 1e6,
                unsigned(target[12345]));

    plugins.Close(PluginId_GS);
    plugins.Shutdown();
    plugins.Unload();
    return 0;
}

// Thread affinity for the clock measurement. Linux keeps affinity per thread: the calling thread's
// mask stands for the process mask, the online CPUs for the system mask.
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "Utilities/Console.h"
#include "cpudetect.h"

namespace
{
bool ReadMasks(cpu_set_t& current, u64& processMask, u64& systemMask)
{
    CPU_ZERO(&current);
    if (pthread_getaffinity_np(pthread_self(), sizeof(current), &current) != 0)
        return false;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online < 1)
        return false;
    processMask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &current))
            processMask |= u64(1) << cpu;
    // Online CPUs are taken as numbered from 0; only their count matters to the callers.
    systemMask = online >= 64 ? ~u64(0) : (u64(1) << online) - 1;
    return true;
}

void SleepMilliseconds(long ms)
{
    timespec left{0, ms * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}
} // namespace

bool ReadHostAffinityMasks(u64& processMask, u64& systemMask)
{
    cpu_set_t current;
    return ReadMasks(current, processMask, systemMask);
}

SingleCpuAffinity::SingleCpuAffinity() : m_thread(pthread_self())
{
    u64 processMask = 0, systemMask = 0;
    cpu_set_t current;
    if (!ReadMasks(current, processMask, systemMask))
        return;
    int cpu = 0;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &current))
        {
            cpu = i;
            break;
        }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (pthread_setaffinity_np(m_thread, sizeof(one), &one) != 0)
    {
        Console.WriteWarning(
            "CpuDetect: SetThreadAffinityMask failed...\n\tSystem Affinity : 0x%08x\tProcess "
            "Affinity: 0x%08x\tAttempted Thread Affinity CPU: i",
            static_cast<u32>(systemMask), static_cast<u32>(processMask));
    }
    else
    {
        m_previous = current;
        m_hasPrevious = true;
    }
    // Let the scheduler move the thread before anything is measured.
    SleepMilliseconds(2);
}

SingleCpuAffinity::~SingleCpuAffinity()
{
    if (m_hasPrevious)
        pthread_setaffinity_np(m_thread, sizeof(m_previous), &m_previous);
}

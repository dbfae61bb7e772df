#pragma once

// The core tests' stubs of the units not built yet, linked in place of their stand-ins. Each stub
// records its call in one log (thread-safe: the emulation thread calls some of them) or runs the
// hook a test set; Stubs::reset() puts every stubbed unit back to its state at start-up.

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "System/SysThreadBase.h"
#include "Memory/vtlb.h"

namespace Stubs
{
// What happened, in order, across threads.
class CallLog
{
public:
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(what);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> taken;
        taken.swap(m_calls);
        return taken;
    }
    int Count(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (const std::string& c : m_calls)
            n += c == what;
        return n;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Recorded, by name: "gs" (MtgsThread::WaitUntilIdle), "game-crc" (command 9 posted), "vsync"
// (MtgsThread::PostVsync), "host-root <path>", "start <channel>" (a DMA channel start of the
// units still stubbed), "ipu-process" (the IPU command processor), "ipu-cmd <value>" and
// "ipu-ctrl <value>" (IPU_CMD and IPU_CTRL writes), "ipu1-run", "dma <id>" (an event completion of
// a DMA unit not built yet).
inline CallLog log;

struct Hooks
{
    // Boot media: the BIOS load of every map build, the ELF load and the SYSTEM.CNF lookup.
    std::function<void()> loadBios;
    std::function<void(const wxString&)> loadElf;
    std::function<int(wxString&)> getElfName;
    // What DescribeBiosImage gives for every file; empty: no BIOS.
    wxString biosDescription;
    // The CDVD drive's registers.
    std::function<u8(u8)> cdvdRead;
    std::function<void(u8, u8)> cdvdWrite;
};

inline Hooks hooks;

// Fields the CDVD drive was told of.
inline int cdvdVsyncTicks = 0;

// Clears the log and the hooks, and gives every stubbed unit its start-up state:
// zero register images, counters and IOP events never due, no ELF known.
void reset();
} // namespace Stubs

#pragma once

#include "Utilities/LogSource.h"

class FastFormatAscii;

// Console sources of the virtual machine, in the order the dialogs list them.
extern ConsoleLogSource logSourceELF;
extern ConsoleLogSource logSourceEErecPerf;
extern BaseLogSource logSourceEEout;
extern BaseLogSource logSourceIOPout;
extern BaseLogSource logSourceDECI2;
// The EE <-> IOP interface's traces; no processor group, so its category is empty.
extern BaseLogSource logSourceSIF;

enum class TraceCpu
{
    EE,
    IOP,
};

// The bit of the processor's filter set (TraceLogConfig) that switches a group; every trace
// source also needs bit 0, TraceGroup_Main.
enum TraceGroup
{
    TraceGroup_Main = 0,
    TraceGroup_Disasm = 1,
    TraceGroup_Registers = 2,
    TraceGroup_Events = 3,
};

// A source of detailed EE or IOP traces, written to the emuLog file. It is active only while the
// trace log is on (emuConfig.Trace), the source is on, and bit 0 plus the group's bit are set in
// its processor's filter set.
class TraceLogSource : public BaseLogSource
{
public:
    TraceCpu Cpu;
    TraceGroup Group;
    const char* PrefixTail; // put after the prefix; null for none

    constexpr TraceLogSource(TraceCpu cpu, TraceGroup group, const LogSourceDescriptor& descriptor,
                             const char* prefixTail = nullptr)
        : BaseLogSource(descriptor), Cpu(cpu), Group(group), PrefixTail(prefixTail)
    {
    }

    // "EE" or "IOP", with ".Disasm", ".Registers" or ".Events" for the groups.
    wxString GetCategory() const override;
    bool IsActive() const override;

    // Appends the descriptor's prefix with the processor's pc and cycle counter.
    virtual void ApplyPrefix(FastFormatAscii& ascii) const;
    // Writes the text and a line feed to the emuLog file and flushes it; nothing while it is closed.
    virtual void DoWrite(const char* text) const;

    // Formats one line behind the prefix and writes it. Returns false. The caller checks IsActive
    // first.
    bool Write(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
};

enum EeTraceSourceId
{
    EeTrace_Bios,
    EeTrace_Memory,
    EeTrace_GIFtags,
    EeTrace_VIFcodes,
    EeTrace_R5900,
    EeTrace_COP0,
    EeTrace_FPU,
    EeTrace_VUmacro,
    EeTrace_Cache,
    EeTrace_HwRegs,
    EeTrace_UnknownRegs,
    EeTrace_DmaRegs,
    EeTrace_IPU,
    EeTrace_DmaCtrl,
    EeTrace_Counters,
    EeTrace_MFIFO,
    EeTrace_VIF,
    EeTrace_GIF,
    EeTrace_Count
};

enum IopTraceSourceId
{
    IopTrace_Bios,
    IopTrace_Memorycards,
    IopTrace_Pad,
    IopTrace_R3000A,
    IopTrace_COP2,
    IopTrace_Memory,
    IopTrace_HwRegs,
    IopTrace_UnknownRegs,
    IopTrace_DmaRegs,
    IopTrace_DmaCtrl,
    IopTrace_Counters,
    IopTrace_CDVD,
    IopTrace_Count
};

extern TraceLogSource eeTraceSources[EeTrace_Count];
extern TraceLogSource iopTraceSources[IopTrace_Count];

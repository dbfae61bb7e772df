/*
 * Defines the virtual machine's log sources and the path by which an EE or IOP trace line reaches
 * the log. A trace source decides in IsActive whether it may log, from the settings as they stand
 * at that moment. Write then builds one line: ApplyPrefix puts down the tag and the processor's
 * position, the caller's text follows, and DoWrite sends the result to EmuLogFile. Write does not
 * ask IsActive itself, so a caller that skips the check logs regardless of the settings.
 */
#include "System/TraceLog.h"

#include <cstdio>

#include "IOP/IopCore.h"
#include "EE/R5900.h"
#include "System/Config.h"
#include "Utilities/FastFormatString.h"

ConsoleLogSource logSourceELF(LogSourceDescriptor{L"ELF", L"ELF",
                                                  L"Dumps detailed information for PS2 executables (ELFs).",
                                                  nullptr},
                              6);

ConsoleLogSource logSourceEErecPerf(
    LogSourceDescriptor{
        L"EErecPerf", L"EErec Performance",
        L"Logs manual protection, split blocks, and other things that might impact performance.", nullptr},
    6);

BaseLogSource logSourceEEout(LogSourceDescriptor{
    L"EEout", L"EE Console", L"Shows the game developer's logging text (EE processor)", nullptr});

BaseLogSource logSourceIOPout(LogSourceDescriptor{
    L"IOPout", L"IOP Console", L"Shows the game developer's logging text (IOP processor)", nullptr});

BaseLogSource logSourceDECI2(LogSourceDescriptor{L"DECI2", L"DECI2 Console",
                                                 L"Shows DECI2 debugging logs (EE processor)", nullptr});

// The third descriptor field holds the help text in the sources above and is null here, so code
// that shows it has to allow for null.
BaseLogSource logSourceSIF(LogSourceDescriptor{L"SIF", L"SIF (EE <-> IOP)", nullptr, nullptr});

namespace
{
// Short names for the two tables below. The unnamed namespace keeps such common words from
// clashing with names in other source files.
constexpr TraceCpu EE = TraceCpu::EE;
constexpr TraceCpu IOP = TraceCpu::IOP;
constexpr TraceGroup Main = TraceGroup_Main;
constexpr TraceGroup Disasm = TraceGroup_Disasm;
constexpr TraceGroup Registers = TraceGroup_Registers;
constexpr TraceGroup Events = TraceGroup_Events;

// Indexed by the TraceGroup value, so the order has to follow that enum: Main is 0 and adds
// nothing, Events is 3.
const wxChar* const GroupSuffixes[] = {L"", L".Disasm", L".Registers", L".Events"};
} // namespace

// clang-format off
TraceLogSource eeTraceSources[EeTrace_Count] = {
    {EE,  Main,      {L"Bios", L"Bios", L"SYSCALL and DECI2 activity.", "EE"}},
    {EE,  Main,      {L"Memory", L"Memory",
                      L"Direct memory accesses to unknown or unmapped EE memory space.", "eMem"}},
    {EE,  Main,      {L"GIFtags", L"GIFtags",
                      L"All GIFtag parse activity; path index, tag type, etc.", "GIF"}},
    {EE,  Main,      {L"VIFcodes", L"VIFcodes",
                      L"All VIFcode processing; command, tag style, interrupts.", "VIF"}, "vifCode_"},

    {EE,  Disasm,    {L"R5900", L"R5900 Core",
                      L"Disasm of executing core instructions (excluding COPs and CACHE).", "eDis"}},
    {EE,  Disasm,    {L"COP0", L"COP0",
                      L"Disasm of COP0 instructions (MMU, cpu and dma status, etc).", "eDis"}},
    {EE,  Disasm,    {L"FPU", L"COP1/FPU", L"Disasm of the EE's floating point unit (FPU) only.", "eDis"}},
    {EE,  Disasm,    {L"VUmacro", L"COP2/VUmacro",
                      L"Disasm of the EE's VU0macro co-processor instructions.", "eDis"}},
    {EE,  Disasm,    {L"Cache", L"Cache", L"Execution of EE cache instructions.", "eDis"}},

    {EE,  Registers, {L"HwRegs", L"Hardware Regs",
                      L"All known hardware register accesses (very slow!); not including sub filter options "
                      L"below.", "eReg"}},
    {EE,  Registers, {L"UnknownRegs", L"Unknown Regs",
                      L"Logs only unknown, unmapped, or unimplemented register accesses.", "eReg"}},
    {EE,  Registers, {L"DmaRegs", L"DMA Regs", L"Logs only DMA-related registers.", "eReg"}},
    {EE,  Registers, {L"IPU", L"IPU",
                      L"IPU activity: hardware registers, decoding operations, DMA status, etc.", "IPU"}},

    {EE,  Events,    {L"DmaCtrl", L"DMA Controller",
                      L"Actual data transfer logs, bus right arbitration, stalls, etc.", "eDmaC"}},
    {EE,  Events,    {L"Counters", L"Counters",
                      L"Tracks all EE counters events and some counter register activity.", "eCnt"}},
    {EE,  Events,    {L"MFIFO", L"Scratchpad MFIFO", L"Scratchpad's MFIFO activity.", "SPR"}},
    {EE,  Events,    {L"VIF", L"VIF", L"Dumps various VIF and VIFcode processing data.", "VIF"}},
    {EE,  Events,    {L"GIF", L"GIF", L"Dumps various GIF and GIFtag parsing data.", "GIF"}},
};

// The enum IopTraceSourceId numbers these rows, so both must keep the same order: IopTrace_COP2 is
// 4, and row 4 is "COP2/GPU". A left-out row fails to compile, because the class has no default
// constructor, but two swapped rows compile and log under each other's names.
TraceLogSource iopTraceSources[IopTrace_Count] = {
    {IOP, Main,      {L"Bios", L"Bios", L"SYSCALL and IRX activity.", "IOP"}},
    {IOP, Main,      {L"Memorycards", L"Memorycards",
                      L"Memorycard reads, writes, erases, terminators, and other processing.", "Mcd"}},
    {IOP, Main,      {L"Pad", L"Pad", L"Gamepad activity on the SIO.", "Pad"}},

    {IOP, Disasm,    {L"R3000A", L"R3000A Core",
                      L"Disasm of executing core instructions (excluding COPs and CACHE).", "iDis"}},
    {IOP, Disasm,    {L"COP2/GPU", L"COP2", L"Disasm of the IOP's GPU co-processor instructions.", "iDis"}},
    {IOP, Disasm,    {L"Memory", L"Memory",
                      L"Direct memory accesses to unknown or unmapped IOP memory space.", "iMem"}},

    {IOP, Registers, {L"HwRegs", L"Hardware Regs",
                      L"All known hardware register accesses, not including the sub-filters below.", "iReg"}},
    {IOP, Registers, {L"UnknownRegs", L"Unknown Regs",
                      L"Logs only unknown, unmapped, or unimplemented register accesses.", "iReg"}},
    {IOP, Registers, {L"DmaRegs", L"DMA Regs", L"Logs only DMA-related registers.", "iReg"}},

    {IOP, Events,    {L"DmaCrl", L"DMA Controller",
                      L"Actual DMA event processing and data transfer logs.", "iDmaC"}},
    {IOP, Events,    {L"Counters", L"Counters",
                      L"Tracks all IOP counters events and some counter register activity.", "iCnt"}},
    {IOP, Events,    {L"CDVD", L"CDVD", L"Detailed logging of CDVD hardware.", "CDVD"}},
};
// clang-format on

wxString TraceLogSource::GetCategory() const
{
    // The conversion to wxString has to come first, since two plain wide strings cannot be joined
    // with +. An EE source in group 1 gives "EE.Disasm".
    return wxString(Cpu == TraceCpu::EE ? L"EE" : L"IOP") + GroupSuffixes[Group];
}

// Reads the configuration on each call, so a changed setting takes effect with the next trace
// line.
bool TraceLogSource::IsActive() const
{
    const TraceLogConfig& trace = emuConfig.Trace;
    const u32 filters = (Cpu == TraceCpu::EE ? trace.EE : trace.IOP).bitset;
    // For Registers (2) this is 1 | 4 = 5; for Main both shifts give bit 0, so it is 1.
    const u32 needed = (1u << TraceGroup_Main) | (1u << Group);
    // The comparison with the whole mask matters: with filters of 4, a plain nonzero test would
    // let a Registers source through although bit 0 is clear.
    return trace.Enabled && Enabled && (filters & needed) == needed;
}

// Appends to whatever the buffer holds, so it has to run before the caller's text is added.
void TraceLogSource::ApplyPrefix(FastFormatAscii& ascii) const
{
    // The processor's program counter and cycle counter.
    const bool ee = Cpu == TraceCpu::EE;
    // The tag is padded to four characters and not cut: "GIF" gets one space, while "eDmaC" pushes
    // the rest one column right. Both counters print as at least eight hex digits, and the casts
    // make the arguments match %lx whatever type the registers have.
    ascii.Write("%-4s(%8.8lx %8.8lx): ", Descriptor.Prefix,
                static_cast<unsigned long>(ee ? cpuRegs.pc : iopRegs.pc),
                static_cast<unsigned long>(ee ? cpuRegs.cycle : iopRegs.cycle));
    // The VIFcodes row sets "vifCode_", with no space behind it, so the caller's text joins on to
    // it as one word.
    if (PrefixTail)
        ascii.Write("%s", PrefixTail);
}

// Takes finished text, with the prefix already in it.
void TraceLogSource::DoWrite(const char* text) const
{
    // Lines logged while the file is closed are dropped, not kept for later.
    if (!EmuLogFile)
        return;
    // The text is written as it is and not used as a format, so a percent sign that came in
    // through an argument does no harm here.
    fputs(text, EmuLogFile);
    fputs("\n", EmuLogFile);
    // Flushing after each line keeps the last lines in the file when the program crashes, at the
    // price of slow logging.
    fflush(EmuLogFile);
}

// With the EE Memory source, pc 0x100000 and cycle 0x20, the text "x" becomes "eMem(00100000
// 00000020): x".
bool TraceLogSource::Write(const char* fmt, ...) const
{
    FastFormatAscii line;
    ApplyPrefix(line);
    va_list args;
    va_start(args, fmt);
    // Appends behind the prefix, and the arguments have to match fmt as for printf; the format
    // attribute in the class lets the compiler check that.
    line.WriteV(fmt, args);
    va_end(args);
    DoWrite(line.c_str());
    // A constant: it does not tell whether the line reached the file.
    return false;
}

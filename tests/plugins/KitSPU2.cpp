// The kit's SPU2. Register reads answer the address's low 16 bits; DMA entries record their memory
// and size (in 16-bit units) as kitDmaTransfer does.
#define KIT_PREFIX SPU2
#define KIT_KIND "SPU2"
#define KIT_TYPE 0x04
#ifndef KIT_IFACE
// This is only a default: a KIT_IFACE defined before this point, for example on the compiler
// command line, is kept.
#define KIT_IFACE 5
#endif
#define KIT_STATE_SIZE 32
#include "KitPlugin.h"

KIT_DEVICE_OPEN()

#ifndef KIT_OMIT_SPU2WRITE
KIT_EXPORT void TAVRO_CALLBACK SPU2write(u32 addr, u16 value)
{
    kitRecordf("SPU2write 0x%08x 0x%04x", addr, value);
}
// The check names SPU2write, so it has to stay inside the same guard as the function.
KIT_CHECK(SPU2write, _SPU2write);
#endif

KIT_EXPORT u16 TAVRO_CALLBACK SPU2read(u32 addr)
{
    kitRecordf("SPU2read 0x%08x", addr);
    // The cast drops the upper half, so a read of 0x12345678 returns 0x5678 and a caller can tell
    // which address was asked for.
    return u16(addr);
}

// Size counts 16-bit units, so the byte count is twice that. Widening to size_t before multiplying
// keeps a large count from wrapping where size_t is 64 bits: 0x80000000 units give 0x100000000
// bytes, not 0. The expansion ends in its own semicolon, so the uses below carry none.
#define KIT_SPU2_DMA(name, intoMemory)                                                                       \
    KIT_EXPORT void TAVRO_CALLBACK name(u16* memory, u32 size)                                               \
    {                                                                                                        \
        kitDmaTransfer(#name, memory, size, size_t(size) * 2, intoMemory);                                   \
    }                                                                                                        \
    KIT_CHECK(name, _SPU2dmaMem);
KIT_SPU2_DMA(SPU2readDMA4Mem, true)
KIT_SPU2_DMA(SPU2readDMA7Mem, true)
KIT_SPU2_DMA(SPU2writeDMA4Mem, false)
KIT_SPU2_DMA(SPU2writeDMA7Mem, false)

KIT_EXPORT void TAVRO_CALLBACK SPU2interruptDMA4()
{
    kitRecordf("SPU2interruptDMA4");
}

KIT_EXPORT void TAVRO_CALLBACK SPU2interruptDMA7()
{
    kitRecordf("SPU2interruptDMA7");
}

KIT_EXPORT u32 TAVRO_CALLBACK SPU2ReadMemAddr(int core)
{
    kitRecordf("SPU2ReadMemAddr %d", core);
    // The result differs by core: 0 gives 0 and 1 gives 0x1000.
    return 0x1000u * u32(core);
}

KIT_EXPORT void TAVRO_CALLBACK SPU2irqCallback(PluginIrqCallback spu2Irq, PluginIrqCallback dma4Done,
                                               PluginIrqCallback dma7Done)
{
    // Function pointers don't convert to void* implicitly, and %p expects void*, hence the casts.
    // The callbacks are only recorded here, not called.
    kitRecordf("SPU2irqCallback %p %p %p", reinterpret_cast<void*>(spu2Irq),
               reinterpret_cast<void*>(dma4Done), reinterpret_cast<void*>(dma7Done));
}

KIT_CHECK(SPU2read, _SPU2read);
KIT_CHECK(SPU2interruptDMA4, _SPU2interruptDMA);
KIT_CHECK(SPU2interruptDMA7, _SPU2interruptDMA);
KIT_CHECK(SPU2ReadMemAddr, _SPU2ReadMemAddr);
KIT_CHECK(SPU2irqCallback, _SPU2irqCallback);

#ifndef KIT_BARE
// Defining KIT_BARE removes the entries from here on together with their checks, which name them.
KIT_EXPORT void TAVRO_CALLBACK SPU2reset()
{
    kitRecordf("SPU2reset");
}

KIT_EXPORT void TAVRO_CALLBACK SPU2setClockPtr(u32* cycleCounter)
{
    // Only the pointer's value is recorded; the counter itself isn't read.
    kitRecordf("SPU2setClockPtr %p", static_cast<void*>(cycleCounter));
}

KIT_EXPORT void TAVRO_CALLBACK SPU2async(u32 cycles)
{
    kitRecordf("SPU2async %u", cycles);
}

KIT_EXPORT void TAVRO_CALLBACK SPU2WriteMemAddr(int core, u32 value)
{
    kitRecordf("SPU2WriteMemAddr %d 0x%x", core, value);
}

KIT_EXPORT void TAVRO_CALLBACK SPU2setDMABaseAddr(uptr base)
{
    // The cast makes the argument match %lx whatever type uptr is.
    kitRecordf("SPU2setDMABaseAddr 0x%lx", static_cast<unsigned long>(base));
}

KIT_EXPORT int TAVRO_CALLBACK SPU2setupRecording(int start, void* data)
{
    kitRecordf("SPU2setupRecording %d %p", start, data);
    // The result is 1 whatever start and data hold.
    return 1;
}

KIT_CHECK(SPU2reset, _SPU2reset);
KIT_CHECK(SPU2setClockPtr, _SPU2setClockPtr);
KIT_CHECK(SPU2async, _SPU2async);
KIT_CHECK(SPU2WriteMemAddr, _SPU2WriteMemAddr);
KIT_CHECK(SPU2setDMABaseAddr, _SPU2setDMABaseAddr);
KIT_CHECK(SPU2setupRecording, _PS2EsetupRecording);
#endif

// The kit's DEV9. DMA entries record their memory and size (in bytes) as kitDmaTransfer does.
#define KIT_PREFIX DEV9
#define KIT_KIND "DEV9"
#define KIT_TYPE 0x10
#ifndef KIT_IFACE
#define KIT_IFACE 3
#endif
#define KIT_STATE_SIZE 28
#include "KitPlugin.h"

KIT_DEVICE_OPEN()
KIT_REGISTER_ACCESS(8, u8)
KIT_REGISTER_ACCESS(16, u16)
KIT_REGISTER_ACCESS(32, u32)
KIT_IRQ_CALLBACK(PluginCycleCallback)
KIT_CHECK(DEV9irqCallback, _PS2EcycleIrqCallback);
// The handler's result can be overridden under the key "DEV9 irq handler".
KIT_IRQ_HANDLER()

KIT_EXPORT void TAVRO_CALLBACK DEV9readDMA8Mem(u32* memory, int size)
{
    // The first size is the one logged, the second the bytes filled: 0x5A, 0x59, 0x5C and so on.
    kitDmaTransfer("DEV9readDMA8Mem", memory, size_t(size), size_t(size), true);
}

KIT_EXPORT void TAVRO_CALLBACK DEV9writeDMA8Mem(u32* memory, int size)
{
    // With false the memory is only read, and its bytes go into the log.
    kitDmaTransfer("DEV9writeDMA8Mem", memory, size_t(size), size_t(size), false);
}

KIT_CHECK(DEV9readDMA8Mem, _DEV9dmaMem);
KIT_CHECK(DEV9writeDMA8Mem, _DEV9dmaMem);

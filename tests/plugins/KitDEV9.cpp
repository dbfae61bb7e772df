// The kit's DEV9. DMA entries record their size.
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
KIT_IRQ_HANDLER()

KIT_EXPORT void TAVRO_CALLBACK DEV9readDMA8Mem(u32*, int size)
{
    kitRecordf("DEV9readDMA8Mem %d", size);
}

KIT_EXPORT void TAVRO_CALLBACK DEV9writeDMA8Mem(u32*, int size)
{
    kitRecordf("DEV9writeDMA8Mem %d", size);
}

KIT_CHECK(DEV9readDMA8Mem, _DEV9dmaMem);
KIT_CHECK(DEV9writeDMA8Mem, _DEV9dmaMem);

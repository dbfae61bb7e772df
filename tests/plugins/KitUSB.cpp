// The kit's USB.
#define KIT_PREFIX USB
#define KIT_KIND "USB"
#define KIT_TYPE 0x20
#ifndef KIT_IFACE
// Applies only when KIT_IFACE isn't already defined.
#define KIT_IFACE 3
#endif
#define KIT_STATE_SIZE 20
#include "KitPlugin.h"

KIT_DEVICE_OPEN()
KIT_REGISTER_ACCESS(8, u8)
KIT_REGISTER_ACCESS(16, u16)
KIT_REGISTER_ACCESS(32, u32)
KIT_IRQ_CALLBACK(PluginCycleCallback)
KIT_CHECK(USBirqCallback, _PS2EcycleIrqCallback);
KIT_IRQ_HANDLER()

#ifndef KIT_BARE
KIT_EXPORT void TAVRO_CALLBACK USBasync(u32 cycles)
{
    kitRecordf("USBasync %u", cycles);
}
// Kept under the same guard as USBasync, because the check names a function that KIT_BARE removes.
KIT_CHECK(USBasync, _USBasync);
#endif

// The kit's FW.
#define KIT_PREFIX FW
#define KIT_KIND "FW"
#define KIT_TYPE 0x40
#ifndef KIT_IFACE
#define KIT_IFACE 2
#endif
#define KIT_STATE_SIZE 12
#include "KitPlugin.h"

// A test changes the result under the key "FWopen"; otherwise it is KIT_OPEN_RESULT.
KIT_DEVICE_OPEN()
KIT_REGISTER_ACCESS(32, u32)
KIT_IRQ_CALLBACK(PluginIrqCallback)
KIT_CHECK(FWirqCallback, _FWirqCallback);

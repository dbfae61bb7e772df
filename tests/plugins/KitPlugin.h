#pragma once

// The part every kit plug-in shares: the identity exports, the common entry points and the state
// that "freeze" saves and loads. A kind's source defines KIT_PREFIX (the short name as a token),
// KIT_KIND (the same as text), KIT_TYPE, KIT_IFACE and KIT_STATE_SIZE, then includes this.
//
// The PAD (KIT_PAD) brings its own init, which takes an argument, and its own PADkeyEvent, whose
// name the common keyEvent would take.
// The CDVD (KIT_OWN_CLOSE) brings its own close, which is its disc source's close too.
//
// Variants are chosen at build time:
//   KIT_BARE           leaves out every export that has a built-in fallback and every optional one
//   KIT_NULL_NAME      PS2EgetLibName returns null
//   KIT_NO_VERSION2    no PS2EgetLibVersion2
//   KIT_OMIT_SHUTDOWN  no "shutdown"
//   KIT_INIT_RESULT, KIT_OPEN_RESULT  what "init" and the kind's open return (0)
//   KIT_ALSO_TYPE, KIT_ALSO_IFACE  a second type the library claims, with its interface version
//   KIT_TYPE_THROWS    PS2EgetLibType throws a C++ exception
// Results can also be changed at run time with kitSetResult (KitLog.h).
//
// The version word is 0x01nn0203 (nn the interface version), shown as "2.3.1"; the name is
// "Kit " and the short name.

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "KitLog.h"
#include "System/PluginTypes.h"

#define KIT_EXPORT extern "C" __attribute__((visibility("default")))
#define KIT_CAT2(a, b) a##b
#define KIT_CAT(a, b) KIT_CAT2(a, b)
#define KIT_STR2(x) #x
#define KIT_STR(x) KIT_STR2(x)
// The kind's export for a suffix (GSinit) and its name as text ("GSinit").
#define KIT_ENTRY(suffix) KIT_CAT(KIT_PREFIX, suffix)
#define KIT_NAME(suffix) KIT_STR(KIT_ENTRY(suffix))
// Each export must have the very type the program calls it through.
#define KIT_CHECK(name, type)                                                                                \
    static_assert(std::is_same<decltype(&name), type>::value, #name " has the wrong type")

#ifndef KIT_INIT_RESULT
#define KIT_INIT_RESULT 0
#endif
#ifndef KIT_OPEN_RESULT
#define KIT_OPEN_RESULT 0
#endif

namespace
{
// Starts as the short name followed by a byte pattern; "freeze" saves it and loads over it.
struct KitState
{
    unsigned char bytes[KIT_STATE_SIZE];
    KitState()
    {
        for (int i = 0; i < KIT_STATE_SIZE; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + KIT_TYPE);
        std::memcpy(bytes, KIT_KIND, std::strlen(KIT_KIND));
    }
} kitState;

// The open entry's result: the build's, unless the test changed it.
inline s32 kitOpenResult(const char* name)
{
    return kitResult(name, KIT_OPEN_RESULT);
}
} // namespace

KIT_EXPORT const char* TAVRO_CALLBACK PS2EgetLibName()
{
    kitRecordf("%s:PS2EgetLibName", KIT_KIND);
#ifdef KIT_NULL_NAME
    return nullptr;
#else
    return "Kit " KIT_KIND;
#endif
}

#ifndef KIT_NO_VERSION2
KIT_EXPORT u32 TAVRO_CALLBACK PS2EgetLibVersion2(u32 type)
{
    kitRecordf("%s:PS2EgetLibVersion2 %u", KIT_KIND, type);
#ifdef KIT_ALSO_TYPE
    if (type == KIT_ALSO_TYPE)
        return (1u << 24) | (u32(KIT_ALSO_IFACE) << 16) | (2u << 8) | 3u;
#endif
    return (1u << 24) | (u32(KIT_IFACE) << 16) | (2u << 8) | 3u;
}
KIT_CHECK(PS2EgetLibVersion2, _PS2EgetLibVersion2);
#endif

KIT_EXPORT u32 TAVRO_CALLBACK PS2EgetLibType()
{
#ifdef KIT_TYPE_THROWS
    throw std::runtime_error("kit: PS2EgetLibType failed");
#elif defined(KIT_ALSO_TYPE)
    return KIT_TYPE | KIT_ALSO_TYPE;
#else
    return KIT_TYPE;
#endif
}

KIT_EXPORT void TAVRO_CALLBACK PS2EsetEmuVersion(const char* emuName, u32 version)
{
    kitRecordf("%s:PS2EsetEmuVersion %s 0x%08x", KIT_KIND, emuName, version);
}

KIT_CHECK(PS2EgetLibName, _PS2EgetLibName);
KIT_CHECK(PS2EgetLibType, _PS2EgetLibType);
KIT_CHECK(PS2EsetEmuVersion, _PS2EsetEmuVersion);

#ifndef KIT_PAD
KIT_EXPORT s32 TAVRO_CALLBACK KIT_ENTRY(init)()
{
    kitRecordf("%s", KIT_NAME(init));
    return kitResult(KIT_NAME(init), KIT_INIT_RESULT);
}
KIT_CHECK(KIT_ENTRY(init), _PS2EPluginInit);
#endif

#ifndef KIT_OWN_CLOSE
KIT_EXPORT void TAVRO_CALLBACK KIT_ENTRY(close)()
{
    kitRecordf("%s", KIT_NAME(close));
}
KIT_CHECK(KIT_ENTRY(close), _PS2EPluginClose);
#endif

#ifndef KIT_OMIT_SHUTDOWN
KIT_EXPORT void TAVRO_CALLBACK KIT_ENTRY(shutdown)()
{
    kitRecordf("%s", KIT_NAME(shutdown));
}
KIT_CHECK(KIT_ENTRY(shutdown), _PS2EPluginShutdown);
#endif

#if !defined(KIT_BARE) && !defined(KIT_PAD)
KIT_EXPORT void TAVRO_CALLBACK KIT_ENTRY(keyEvent)(keyEvent* ev)
{
    kitRecordf("%s %u %u", KIT_NAME(keyEvent), ev->key, ev->evt);
}
KIT_CHECK(KIT_ENTRY(keyEvent), _PS2EPluginKeyEvent);
#endif

#ifndef KIT_BARE

KIT_EXPORT void TAVRO_CALLBACK KIT_ENTRY(setSettingsDir)(const char* dir)
{
    kitRecordf("%s %s", KIT_NAME(setSettingsDir), dir);
}

KIT_EXPORT void TAVRO_CALLBACK KIT_ENTRY(setLogDir)(const char* dir)
{
    kitRecordf("%s %s", KIT_NAME(setLogDir), dir);
}

// Entries "<kind>freeze 2" (size query), "<kind>freeze 1" with the saved bytes, "<kind>freeze 0"
// with the bytes loaded; "<kind>freeze <mode> failed" when an override made it fail. The overrides
// "<kind>freeze/size" (the size the query reports) and "<kind>freeze/used" (the size written back
// after a save or load) let it misreport its size.
KIT_EXPORT s32 TAVRO_CALLBACK KIT_ENTRY(freeze)(int mode, PluginFreezeData* data)
{
    char key[32];
    std::snprintf(key, sizeof(key), "%s/%d", KIT_NAME(freeze), mode);
    const int result = kitResult(key, 0);
    char text[48];
    std::snprintf(text, sizeof(text), "%s %d%s", KIT_NAME(freeze), mode, result == -1 ? " failed" : "");
    if (result == -1)
    {
        kitRecord(text, nullptr, 0);
        return -1;
    }
    const size_t bytes = data->size < KIT_STATE_SIZE ? size_t(data->size) : size_t(KIT_STATE_SIZE);
    switch (mode)
    {
        case FREEZE_SIZE:
            data->size = kitResult(KIT_NAME(freeze) "/size", KIT_STATE_SIZE);
            kitRecord(text, nullptr, 0);
            return result;
        case FREEZE_SAVE:
            std::memcpy(data->data, kitState.bytes, bytes);
            kitRecord(text, kitState.bytes, bytes);
            break;
        case FREEZE_LOAD:
            std::memcpy(kitState.bytes, data->data, bytes);
            kitRecord(text, data->data, bytes);
            break;
    }
    data->size = kitResult(KIT_NAME(freeze) "/used", data->size);
    return result;
}

KIT_EXPORT s32 TAVRO_CALLBACK KIT_ENTRY(test)()
{
    kitRecordf("%s", KIT_NAME(test));
    return kitResult(KIT_NAME(test), 0);
}

KIT_EXPORT void TAVRO_CALLBACK KIT_ENTRY(configure)()
{
    kitRecordf("%s", KIT_NAME(configure));
}

KIT_EXPORT void TAVRO_CALLBACK KIT_ENTRY(about)()
{
    kitRecordf("%s", KIT_NAME(about));
}

KIT_CHECK(KIT_ENTRY(setSettingsDir), _PS2EPluginSetDir);
KIT_CHECK(KIT_ENTRY(setLogDir), _PS2EPluginSetDir);
KIT_CHECK(KIT_ENTRY(freeze), _PS2EPluginFreeze);
KIT_CHECK(KIT_ENTRY(test), _PS2EPluginTest);
KIT_CHECK(KIT_ENTRY(configure), _PS2EPluginConfigure);
KIT_CHECK(KIT_ENTRY(about), _PS2EPluginAbout);
#endif

// Interrupt handler handed back by USB and DEV9: records "<kind> irq handler" and returns 1, or
// the result set for that text.
inline int TAVRO_CALLBACK kitIrqHandler()
{
    kitRecordf("%s irq handler", KIT_KIND);
    return kitResult(KIT_KIND " irq handler", 1);
}

// Register access of USB, FW and DEV9: reads answer the address's low bits, writes are recorded
// as "<kind>write<bits> 0x<addr> 0x<value>".
#define KIT_REGISTER_ACCESS(bits, type)                                                                      \
    KIT_EXPORT type TAVRO_CALLBACK KIT_ENTRY(read##bits)(u32 addr)                                           \
    {                                                                                                        \
        kitRecordf("%s 0x%08x", KIT_NAME(read##bits), addr);                                                 \
        return type(addr);                                                                                   \
    }                                                                                                        \
    KIT_EXPORT void TAVRO_CALLBACK KIT_ENTRY(write##bits)(u32 addr, type value)                              \
    {                                                                                                        \
        kitRecordf("%s 0x%08x 0x%x", KIT_NAME(write##bits), addr, unsigned(value));                          \
    }                                                                                                        \
    KIT_CHECK(KIT_ENTRY(read##bits), _PS2Eread##bits);                                                       \
    KIT_CHECK(KIT_ENTRY(write##bits), _PS2Ewrite##bits);

// The open entry, recording the display handle's address.
#define KIT_DEVICE_OPEN()                                                                                    \
    KIT_EXPORT s32 TAVRO_CALLBACK KIT_ENTRY(open)(void* display)                                             \
    {                                                                                                        \
        kitRecordf("%s %p", KIT_NAME(open), display);                                                        \
        return kitOpenResult(KIT_NAME(open));                                                                \
    }                                                                                                        \
    KIT_CHECK(KIT_ENTRY(open), _PS2EdeviceOpen);

// The interrupt callback a device receives ("<kind>irqCallback <pointer>").
#define KIT_IRQ_CALLBACK(type)                                                                               \
    KIT_EXPORT void TAVRO_CALLBACK KIT_ENTRY(irqCallback)(type callback)                                     \
    {                                                                                                        \
        kitRecordf("%s %p", KIT_NAME(irqCallback), reinterpret_cast<void*>(callback));                       \
    }

// The interrupt handler USB and DEV9 hand back.
#define KIT_IRQ_HANDLER()                                                                                    \
    KIT_EXPORT PluginIrqHandler TAVRO_CALLBACK KIT_ENTRY(irqHandler)()                                       \
    {                                                                                                        \
        kitRecordf("%s", KIT_NAME(irqHandler));                                                              \
        return kitIrqHandler;                                                                                \
    }                                                                                                        \
    KIT_CHECK(KIT_ENTRY(irqHandler), _PS2EirqHandler);

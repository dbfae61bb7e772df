/*
 * Keeps one row per plug-in kind, indexed by PluginsEnum value, and a bounds-checked name lookup
 * that also turns the nameless end row into an empty text.
 */
#include "System/PluginTypes.h"

const PluginTypeInfo pluginTypeTable[PluginId_Mcd + 1] = {
    {"GS", PluginId_GS, 0x01, 6},     {"PAD", PluginId_PAD, 0x02, 2},  {"SPU2", PluginId_SPU2, 0x04, 5},
    {"CDVD", PluginId_CDVD, 0x08, 5}, {"USB", PluginId_USB, 0x20, 3},  {"FW", PluginId_FW, 0x40, 2},
    {"DEV9", PluginId_DEV9, 0x10, 3}, {nullptr, PluginsEnum(0), 0, 0}, {"Mcd", PluginId_Mcd, 0, 0},
};

const char* pluginShortName(u32 id)
{
    const char* name = id <= PluginId_Mcd ? pluginTypeTable[id].shortname : nullptr;
    return name ? name : "";
}

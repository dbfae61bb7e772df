#pragma once

// The test plug-in kit loaded into a plug-in manager over the GS thread, for the benchmarks that
// post to the GS ring (packets, vsyncs) and so need a GS thread that drains it.

#include "GS/MTGS.h"
#include "System/PluginManager.h"

inline void loadBenchPluginKit(SysCorePlugins& plugins)
{
    corePlugins = &plugins;
    plugins.SetGsThread(&mtgsThreadLink);
    static const char* const kinds[PluginId_Count] = {"gs", "pad", "spu2", "cdvd", "usb", "fw", "dev9"};
    wxString files[PluginId_Count];
    for (int i = 0; i < PluginId_Count; ++i)
        files[i] = wxString::FromUTF8(TAVRO_TEST_PLUGIN_DIR "/kit_") + wxString::FromUTF8(kinds[i]) + L".so";
    plugins.Load(files);
}

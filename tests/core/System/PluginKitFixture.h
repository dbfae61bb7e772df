#pragma once

// Drives the plug-in manager over the test plug-in kit (tests/plugins): the kit's libraries
// record every call in one shared log, which these helpers read.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#define KITLOG_CXX_HELPERS
#include "KitLog.h"
#include "CDVD/DiscSource.h"
#include "IOP/IopCore.h"
#include "IOP/IopIrq.h"
#include "GS/MTGS.h"
#include "System/PluginManager.h"
#include "System/SaveState.h"
#include "common/src/Utilities/RecordingWriter.h"

inline const char* const kitKinds[PluginId_Count] = {"GS", "PAD", "SPU2", "CDVD", "USB", "FW", "DEV9"};

// The kit library "<name>.so".
inline wxString kitFile(const std::string& name)
{
    return wxString::FromUTF8(TAVRO_TEST_PLUGIN_DIR "/") + wxString::FromUTF8(name) + L".so";
}

// The kind's kit library with a variant suffix ("kit_spu2_bare").
inline wxString kitKindFile(PluginsEnum pid, const std::string& variant = "")
{
    std::string lower = kitKinds[pid];
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    return kitFile("kit_" + lower + variant);
}

// A pointer as the kit writes it.
inline std::string ptrText(const void* p)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%p", p);
    return text;
}

template <typename Fn>
std::string fnText(Fn fn)
{
    return ptrText(reinterpret_cast<const void*>(fn));
}

// The first word of every logged call that is a kind's entry with one of the suffixes ("GSinit").
inline std::vector<std::string> stageCalls(const std::vector<std::string>& suffixes)
{
    std::vector<std::string> stage;
    for (const std::string& call : kitCalls())
    {
        const std::string word = call.substr(0, call.find(' '));
        for (const char* kind : kitKinds)
            for (const std::string& suffix : suffixes)
                if (word == kind + suffix)
                    stage.push_back(word);
    }
    return stage;
}

// Each suffix for every kind, in table order or reversed.
inline std::vector<std::string> inKindOrder(const std::vector<std::string>& suffixes, bool reversed = false)
{
    std::vector<std::string> expected;
    for (const std::string& suffix : suffixes)
        for (int i = 0; i < PluginId_Count; ++i)
            expected.push_back(kitKinds[reversed ? PluginId_Count - 1 - i : i] + suffix);
    return expected;
}

// True when every expected call was logged, in this order, with others possibly between them.
inline bool loggedInOrder(const std::vector<std::string>& expected)
{
    const std::vector<std::string> calls = kitCalls();
    auto at = calls.begin();
    for (const std::string& e : expected)
    {
        at = std::find(at, calls.end(), e);
        if (at == calls.end())
        {
            ADD_FAILURE() << "not logged in order: " << e;
            return false;
        }
        ++at;
    }
    return true;
}

// The index of the first logged call that starts with the text, or -1.
inline int firstCallStarting(const std::string& text)
{
    const std::vector<std::string> calls = kitCalls();
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].compare(0, text.size(), text) == 0)
            return int(i);
    return -1;
}

// True when no process-wide entry point of the kind is bound.
inline bool kindUnbound(PluginsEnum pid)
{
    for (size_t i = 0; i < pluginEntryPointCount; ++i)
    {
        void* entry;
        std::memcpy(&entry, pluginEntryPoints[i].target, sizeof(entry));
        if (pluginEntryPoints[i].kind == pid && entry)
            return false;
    }
    return true;
}

// A manager whose memory-card open and close are counted and whose component library can be set.
class CountingPlugins : public SysCorePlugins
{
public:
    int mcdOpens = 0;
    int mcdCloses = 0;

    void UseMcdLibrary(const McdComponentLibraryApi* library) { m_mcdPlugin = library; }

protected:
    bool OpenMemoryCards() override
    {
        ++mcdOpens;
        return SysCorePlugins::OpenMemoryCards();
    }
    void CloseMemoryCards() override
    {
        ++mcdCloses;
        SysCorePlugins::CloseMemoryCards();
    }
};

// The real savestate streams over buffers of their own, for one plug-in section at a time.
struct StateBytes
{
    SafeArray<u8> buffer;
    std::vector<u8> bytes() const
    {
        return std::vector<u8>(buffer.GetPtr(), buffer.GetPtr() + buffer.GetLength());
    }
};

class VectorStateSaver : private StateBytes, public SavestateSaver
{
public:
    VectorStateSaver() : SavestateSaver(StateBytes::buffer) {}
    using StateBytes::bytes;
};

class VectorStateLoader : private StateBytes, public SavestateLoader
{
public:
    explicit VectorStateLoader(const std::vector<u8>& bytes) : SavestateLoader(StateBytes::buffer)
    {
        StateBytes::buffer.ExactAlloc(static_cast<int>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), StateBytes::buffer.GetPtr());
    }
};

class PluginKitTest : public RecordingConsoleTest
{
protected:
    CountingPlugins plugins;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        kitReset();
        CdvdSourceType = CdvdSrc_Plugin;
        cdvdSource = &cdvdPluginSource;
        for (wxString& name : cdvdSourceFileName)
            name.clear();
    }

    void TearDown() override
    {
        plugins.Close();
        plugins.Shutdown();
        plugins.Unload();
        if (memcardPlugin)
            McdComponentLibrary.DeleteInstance(memcardPlugin);
        memcardPlugin = nullptr;
        kitReset();
        RecordingConsoleTest::TearDown();
    }

    // Loads one library per kind: the kit's, with the variant suffix, unless replaced.
    void loadKit(const std::string& variant = "", PluginsEnum replaced = PluginId_Count,
                 const wxString& replacement = wxEmptyString)
    {
        wxString files[PluginId_Count];
        for (int id = 0; id < PluginId_Count; ++id)
            files[id] = id == replaced ? replacement : kitKindFile(PluginsEnum(id), variant);
        plugins.Load(files);
    }

    // Whether the console received a line holding the text.
    static bool consoleHas(const std::wstring& text)
    {
        return std::any_of(calls().begin(), calls().end(),
                           [&](const RecordedCall& c) { return c.text.find(text) != std::wstring::npos; });
    }
};

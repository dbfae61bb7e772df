#pragma once

#include "Utilities/LogSource.h"

// The thread activity log source "pxThread": every line is "(thread:<name>) " and the message,
// written only while the source is enabled. Off until the application switches it on.
class PxThreadLogSource : public ConsoleLogSource
{
public:
    constexpr PxThreadLogSource()
        : ConsoleLogSource(LogSourceDescriptor{L"pxThread", L"pxThread",
                                               L"Threading activity: start, detach, sync, deletion, etc.", nullptr},
                           0)
    {
    }


    bool Msg(const wxString& thrname, const wxChar* msg) const;
    bool Warn(const wxString& thrname, const wxChar* msg) const;
    bool Error(const wxString& thrname, const wxChar* msg) const;

protected:
    bool WriteIn(ConsoleColor color, const wxString& thrname, const wxChar* msg) const;
};

extern PxThreadLogSource logSourcePxThread;

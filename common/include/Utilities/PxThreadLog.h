#pragma once

#include "Utilities/LogSource.h"

// The thread activity log source "pxThread": every line is "(thread:<name>) " and the message,
// written only while the source is enabled.
class PxThreadLogSource : public ConsoleLogSource
{
public:
    PxThreadLogSource() : ConsoleLogSource(L"pxThread", 0) {}

    bool Write(const wxString& thrname, const wxChar* msg) const;
    bool Warn(const wxString& thrname, const wxChar* msg) const;
    bool Error(const wxString& thrname, const wxChar* msg) const;

protected:
    bool WriteIn(ConsoleColor color, const wxString& thrname, const wxChar* msg) const;
};

extern PxThreadLogSource logSourcePxThread;

#pragma once

// "SYSTEM.CNF", the file at the root of a game disc that names its boot program.

#include <string>

#include "Utilities/Types.h"

// Reads the disc's "SYSTEM.CNF;1": 2 and the "BOOT2" path for a second-generation disc, 1 and the
// "BOOT" path for a first-generation one, 0 when the disc is no console game or the file cannot be
// read (name is then left as it is).
int GetElfName(wxString& name);

// The entries of a SYSTEM.CNF, one line at a time (the line ends already taken off); logs the
// video mode, the version and malformed entries as it goes.
class SystemCnfParser
{
public:
    void ParseLine(const std::string& utf8Line);
    // Logs the error for a disc without a boot entry; 2, 1 or 0 as GetElfName answers.
    int Finish();
    const wxString& BootPath() const { return m_bootPath; }

private:
    int m_result = 0;
    wxString m_bootPath;
};

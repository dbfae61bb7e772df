/*
 * Finds a disc's boot program from the text of SYSTEM.CNF. GetElfName opens the file and feeds its
 * lines to a SystemCnfParser, which keeps the boot path and disc kind until Finish returns the
 * kind. A missing file or a bad stream becomes the answer 0 instead of an exception.
 */
#include "SystemCnf.h"

#include "CDVD/DiscSource.h"
#include "CDVD/IsoFS.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/StringHelpers.h"

namespace
{
constexpr ConsoleColor BootColor = 13;
constexpr ConsoleColor InfoColor = 3;
} // namespace

void SystemCnfParser::ParseLine(const std::string& utf8Line)
{
    const wxString line = wxString::FromUTF8(utf8Line.data(), utf8Line.size());
    const ParsedAssignment parts(line);
    // A line with neither key nor value is skipped silently; one with a key but no value gets the
    // warning below.
    if (parts.lvalue.empty() && parts.rvalue.empty())
        return;
    if (parts.rvalue.empty())
    {
        Console.WriteWarning(L"(SYSTEM.CNF) Unusual or malformed entry in SYSTEM.CNF ignored:");
        Console.Indent().WriteLine(L"%s", line.wc_str());
        return;
    }
    // Path and result are set together, so when a file has both BOOT2 and BOOT entries the later
    // line decides both.
    if (parts.lvalue == L"BOOT2")
    {
        m_bootPath = parts.rvalue;
        m_result = 2;
        Console.WriteLine(BootColor, L"(SYSTEM.CNF) Detected PS2 Disc = %s", m_bootPath.wc_str());
    }
    else if (parts.lvalue == L"BOOT")
    {
        m_bootPath = parts.rvalue;
        m_result = 1;
        Console.WriteLine(BootColor, L"(SYSTEM.CNF) Detected PSX/PSone Disc = %s", m_bootPath.wc_str());
    }
    else if (parts.lvalue == L"VMODE")
        Console.WriteLine(InfoColor, L"(SYSTEM.CNF) Disc region type = %s", parts.rvalue.wc_str());
    else if (parts.lvalue == L"VER")
        Console.WriteLine(InfoColor, L"(SYSTEM.CNF) Software version = %s", parts.rvalue.wc_str());
}

int SystemCnfParser::Finish()
{
    if (m_result == 0)
        Console.WriteError(L"(GetElfName) Disc image is *not* a Playstation or PS2 game!");
    return m_result;
}

int GetElfName(wxString& name)
{
    try
    {
        IsoFsSectorSource source;
        IsoFileSystem volume(source);
        IsoFsFileReader file(volume, L"SYSTEM.CNF;1");
        // An empty file answers 0 here without the error that Finish would log.
        if (file.GetLength() == 0)
            return 0;

        SystemCnfParser parser;
        while (file.GetPosition() < file.GetLength())
            parser.ParseLine(file.ReadLine());
        const int result = parser.Finish();
        if (result != 0)
            name = parser.BootPath();
        return result;
    }
    catch (const Exception::FileNotFound&)
    {
        // A disc without the file is not logged, unlike the stream error below.
        return 0;
    }
    catch (const Exception::BadStream& ex)
    {
        Console.WriteError(L"%s", ex.DiagMsg().wc_str());
        return 0;
    }
}

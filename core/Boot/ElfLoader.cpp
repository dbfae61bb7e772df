/*
 * Works out which program boots and publishes its CRC, entry point and serial in globals. LoadELF
 * asks GetElfName when it is given no path, takes the disc mutex, stops if the path equals
 * lastElfName, and otherwise reads the file through ElfImage. The globals are set only after that
 * read has succeeded, apart from lastElfName, which is set before it.
 */
#include "ElfLoader.h"

#include <memory>

#include "CDVD/DiscSource.h"
#include "CDVD/IsoFS.h"
#include "ElfImage.h"
#include "EE/R5900CpuProvider.h"
#include "Utilities/Console.h"
#include "Utilities/Path.h"

u32 elfEntryPoint = 0xFFFFFFFF;
u32 gameCrc = 0;
wxString discSerial;
wxString lastElfName;

namespace
{
constexpr ConsoleColor NoticeColor = 3;

// The serial is read from the boot file's own name: SLUS_201.52;1 gives SLUS-20152. Empty when the
// name does not look like one.
wxString serialOf(const wxString& path)
{
    wxString part = path.AfterLast(L'\\');
    if (part.empty())
        part = path.AfterLast(L'/');
    if (part.empty())
        part = path.AfterLast(L':');
    if (!part.Matches(L"????_???.??*"))
        return wxString();
    // The pattern guarantees at least 11 characters, so the fixed positions exist; 5-7 and 9-10
    // step over the underscore and the dot.
    return part.Left(4) + L"-" + part.Mid(5, 3) + part.Mid(9, 2);
}

wxString psxDiscMessage()
{
    const wxString key = L"Error:PsxDisc";
    const wxString translated = wxGetTranslation(key);
    // wxGetTranslation returns the key itself when it has no translation, so an unchanged key
    // selects the English text below.
    if (translated != key)
        return translated;
    return L"Playstation game discs are not supported by TAVRO.  To play first-generation Playstation games, "
           L"use an emulator made for that console.";
}

// Exceptions raised for the EE go through its back end, which may have to carry them out of
// generated code.
[[noreturn]] void raiseThroughEe(const Exception::BaseException& ex)
{
    if (eeCpu)
        eeCpu->RethrowException(ex);
    // Reached when there is no EE back end. A plain throw of this base reference would slice off
    // the derived type.
    ex.Rethrow();
    __builtin_unreachable();
}
} // namespace

void LoadELF(const wxString& path)
{
    wxString elfPath = path;
    if (elfPath.empty())
    {
        const int kind = GetElfName(elfPath);
        // No boot entry was found: the identity set by an earlier call stays in place.
        if (kind == 0)
            return;
        if (kind == 1)
        {
            Exception::RuntimeError ex;
            ex.SetDiagMsg(L"PSX game discs are not supported by TAVRO.");
            ex.SetUserMsg(psxDiscMessage());
            raiseThroughEe(ex);
        }
    }

    // Held to the end, so the test and update of lastElfName and the disc reads form one step.
    Threading::ScopedLock lock(cdvdDiscMutex);
    if (elfPath == lastElfName)
        return;
    lastElfName = elfPath;

    try
    {
        const wxString serial = serialOf(elfPath);
        std::unique_ptr<ElfImage> image;
        if (elfPath.StartsWith(L"host"))
        {
            // "host:game.elf" gives "game.elf"; a path without a colon gives an empty name.
            const wxString hostFile =
                elfPath.Find(L':') == wxNOT_FOUND ? wxString() : elfPath.AfterFirst(L':');
            image = std::make_unique<ElfImage>(hostFile, Path::GetFileSize(hostFile));
        }
        else
        {
            // A name ending in "SLUS_201.52" or "SLUS_201.52;2" ends in "SLUS_201.52;1" after this
            // line.
            const wxString discName = elfPath.BeforeFirst(L';') + L";1";
            if (discName != elfPath)
                Console.WriteLine(NoticeColor,
                                  L"(LoadELF) Non-conforming version suffix detected and replaced.");
            // Both may be locals because ElfImage reads the whole file in its constructor and
            // keeps no reader.
            IsoFsSectorSource source;
            IsoFileSystem volume(source);
            image = std::make_unique<ElfImage>(discName, IsoFsFileReader(volume, discName));
        }
        // A file that could not be read changes none of the game's identity.
        if (!serial.empty())
            discSerial = serial;
        gameCrc = image->GetCRC();
        elfEntryPoint = image->GetEntryPoint();
        Console.WriteLine(L"ELF (%s) CRC=0x%08X, EntryPoint=0x%08X", elfPath.wc_str(), gameCrc,
                          elfEntryPoint);
    }
    catch (const Exception::FileNotFound& ex)
    {
        raiseThroughEe(ex);
    }
}

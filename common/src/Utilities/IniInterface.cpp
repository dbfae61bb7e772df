/*
 * Loads and saves settings through a wxConfigBase. IniReader and IniWriter offer the same Entry
 * signatures: the reader fills value from the store or from the default, the writer stores value.
 * IniGroupScope moves the config's current path, so keys used during its lifetime resolve inside
 * that group, and destroying an IniAccess flushes the store. Without a config object the reader
 * falls back on defaults and the writer stores nothing.
 */
#include "Utilities/IniInterface.h"

#include "Utilities/Console.h"
#include "Utilities/StringHelpers.h"

namespace
{
const wxChar* boolText(bool value)
{
    // The reader's EntryBitBool compares with "enabled" literally, so the two must change
    // together.
    return value ? L"enabled" : L"disabled";
}

// The list ends at a null pointer, and a null list counts as empty.
int countNames(const wxChar* const* names)
{
    int count = 0;
    while (names && names[count])
        ++count;
    return count;
}

// Brings an out-of-range default back to the last index: -1 for an empty list, which has no name
// to load or save.
int checkedEnumDefault(int count, int defvalue, const char* direction)
{
    // With 4 names, a default of 7 or of -1 becomes 3.
    if (defvalue >= 0 && defvalue < count)
        return defvalue;
    Console.WriteError("(%s) Default enumeration index is out of bounds. Truncating.", direction);
    return count - 1;
}
} // namespace

IniAccess::~IniAccess()
{
    if (m_Config)
        m_Config->Flush();
}

IniGroupScope::IniGroupScope(IniAccess& ini, const wxString& group) : m_ini(ini)
{
    if (wxConfigBase* config = m_ini.GetConfig())
        config->SetPath(group);
}

IniGroupScope::~IniGroupScope()
{
    // Goes up exactly one level, so the group must be a single relative name, and nested scopes
    // must close in the reverse order of opening.
    if (wxConfigBase* config = m_ini.GetConfig())
        config->SetPath(L"..");
}

// --------------------------------------------------------------------------------------------------
// IniReader
// --------------------------------------------------------------------------------------------------

// The application's object, if it has installed one: asking wx to create it here would make a
// store for a file nobody chose.
IniReader::IniReader() : IniAccess(wxConfigBase::Get(false)) {}

IniReader::IniReader(wxConfigBase* config) : IniAccess(config) {}

void IniReader::Entry(const wxString& var, wxRect& value, const wxRect& defvalue)
{
    if (!m_Config)
    {
        value = defvalue;
        return;
    }
    // The default goes in as text, so a missing key takes the same parsing path as a stored one.
    tryParseRect(value, m_Config->Read(var, rectToString(defvalue)), defvalue);
}

void IniReader::Entry(const wxString& var, wxSize& value, const wxSize& defvalue)
{
    if (!m_Config)
    {
        value = defvalue;
        return;
    }
    tryParsePoint(value, m_Config->Read(var, sizeToString(defvalue)), defvalue);
}

void IniReader::Entry(const wxString& var, wxPoint& value, const wxPoint& defvalue)
{
    if (!m_Config)
    {
        value = defvalue;
        return;
    }
    tryParsePoint(value, m_Config->Read(var, pointToString(defvalue)), defvalue);
}

void IniReader::Entry(const wxString& var, FixedInt& value, const FixedInt& defvalue)
{
    // Like every other kind, a missing or unreadable value gives the default, not whatever the
    // field held before the load.
    if (!m_Config)
    {
        value = defvalue;
        return;
    }
    const wxString text = m_Config->Read(var, defvalue.ToString());
    if (FixedInt::TryFromString(text, value))
        return;
    Console.WriteWarning(L"(LoadSettings) Warning: Unrecognized value '%s' on key '%s'\n\tUsing the default "
                         L"setting of '%s'.",
                         text.wc_str(), var.wc_str(), defvalue.ToString().wc_str());
    value = defvalue;
}

void IniReader::Entry(const wxString& var, bool& value, bool defvalue)
{
    value = EntryBitBool(var, value, defvalue);
}

void IniReader::Entry(const wxString& var, int& value, int defvalue)
{
    if (!m_Config)
    {
        value = defvalue;
        return;
    }
    m_Config->Read(var, &value, defvalue);
}

void IniReader::Entry(const wxString& var, unsigned int& value, unsigned int defvalue)
{
    value = EntryBitfield(var, value, defvalue);
}

void IniReader::Entry(const wxString& var, wxFileName& value, const wxFileName& defvalue)
{
    if (!m_Config)
    {
        value = defvalue;
        return;
    }
    value = wxFileName(m_Config->Read(var, defvalue.GetFullPath()));
}

void IniReader::Entry(const wxString& var, wxDirName& value, const wxDirName& defvalue)
{
    // Reads with an empty fallback instead of the default's text, so a missing key and a key
    // stored empty both end in the default.
    const wxString text = m_Config ? m_Config->Read(var, wxString()) : wxString();
    if (text.empty())
        value = defvalue;
    else
        value = wxDirName(text);
}

void IniReader::Entry(const wxString& var, wxString& value, const wxString& defvalue)
{
    if (!m_Config)
    {
        value = defvalue;
        return;
    }
    m_Config->Read(var, &value, defvalue);
}

bool IniReader::EntryBitBool(const wxString& var, bool, bool defvalue)
{
    if (!m_Config)
        return defvalue;
    // The default stands in only for a missing key. Stored text other than "enabled" or "1", such
    // as "Enabled" or "yes", reads as false even when the default is true.
    const wxString text = m_Config->Read(var, boolText(defvalue));
    return text == L"enabled" || text == L"1";
}

unsigned IniReader::EntryBitfield(const wxString& var, unsigned, unsigned defvalue)
{
    if (!m_Config)
        return defvalue;
    // The integer entry is a signed long; values above INT_MAX are stored negative and come back
    // whole through the cast.
    long stored = 0;
    m_Config->Read(var, &stored, long(defvalue));
    return unsigned(stored);
}

// Settings are matched by name, not by number, so reordering the list does not disturb saved ones.
// An empty list leaves value as it was.
void IniReader::EnumEntry(const wxString& var, int& value, const wxChar* const* names, int defvalue)
{
    defvalue = checkedEnumDefault(countNames(names), defvalue, "LoadSettings");
    if (defvalue < 0)
        return;

    if (!m_Config)
    {
        value = defvalue;
        return;
    }

    // The index is valid here because checkedEnumDefault has limited it. A missing key yields the
    // default's own name, which the loop then finds, so the warning below is kept for text that
    // matches no name.
    const wxString text = m_Config->Read(var, names[defvalue]);
    for (int i = 0; names[i]; ++i)
    {
        if (text == names[i])
        {
            value = i;
            return;
        }
    }

    Console.WriteWarning(L"(LoadSettings) Warning: Unrecognized value '%s' on key '%s'\n\tUsing the default "
                         L"setting of '%s'.",
                         text.wc_str(), var.wc_str(), names[defvalue]);
    value = defvalue;
}

// --------------------------------------------------------------------------------------------------
// IniWriter
// --------------------------------------------------------------------------------------------------

IniWriter::IniWriter() : IniAccess(wxConfigBase::Get(false)) {}

IniWriter::IniWriter(wxConfigBase* config) : IniAccess(config) {}

// The unnamed parameter is the default: as in the other writer entries, value is stored even when
// it equals the default.
void IniWriter::Entry(const wxString& var, wxRect& value, const wxRect&)
{
    if (m_Config)
        m_Config->Write(var, rectToString(value));
}

void IniWriter::Entry(const wxString& var, wxSize& value, const wxSize&)
{
    if (m_Config)
        m_Config->Write(var, sizeToString(value));
}

void IniWriter::Entry(const wxString& var, wxPoint& value, const wxPoint&)
{
    if (m_Config)
        m_Config->Write(var, pointToString(value));
}

void IniWriter::Entry(const wxString& var, FixedInt& value, const FixedInt&)
{
    if (m_Config)
        m_Config->Write(var, value.ToString());
}

void IniWriter::Entry(const wxString& var, bool& value, bool defvalue)
{
    EntryBitBool(var, value, defvalue);
}

void IniWriter::Entry(const wxString& var, int& value, int)
{
    if (m_Config)
        m_Config->Write(var, value);
}

void IniWriter::Entry(const wxString& var, unsigned int& value, unsigned int defvalue)
{
    EntryBitfield(var, value, defvalue);
}

void IniWriter::Entry(const wxString& var, wxFileName& value, const wxFileName&)
{
    if (m_Config)
        m_Config->Write(var, value.GetFullPath());
}

void IniWriter::Entry(const wxString& var, wxDirName& value, const wxDirName&)
{
    // If this text is empty, the reader will load its own default in place of the stored value.
    if (m_Config)
        m_Config->Write(var, value.ToString());
}

void IniWriter::Entry(const wxString& var, wxString& value, const wxString&)
{
    if (m_Config)
        m_Config->Write(var, value);
}

// Returns value unchanged, where the reader's version returns what it loaded, so a caller can
// assign the result in either direction.
bool IniWriter::EntryBitBool(const wxString& var, bool value, bool)
{
    if (m_Config)
        m_Config->Write(var, boolText(value));
    return value;
}

unsigned IniWriter::EntryBitfield(const wxString& var, unsigned value, unsigned)
{
    if (m_Config)
        m_Config->Write(var, value);
    return value;
}

void IniWriter::EnumEntry(const wxString& var, int& value, const wxChar* const* names, int defvalue)
{
    const int count = countNames(names);
    defvalue = checkedEnumDefault(count, defvalue, "SaveSettings");
    // An empty list has no name to write, and without a config an illegal value is left
    // uncorrected.
    if (defvalue < 0 || !m_Config)
        return;

    // The correction also reaches the caller, since value is a reference: with 4 names and a
    // default of 1, a value of 9 becomes 1 and names[1] is written. The message has to come before
    // the assignment to show the illegal number.
    if (value < 0 || value >= count)
    {
        Console.WriteWarning(L"(SaveSettings) An illegal enumerated index was detected when saving '%s'",
                             var.wc_str());
        Console.Indent().WriteWarning(L"Illegal Value: %d\nUsing Default: %d (%s)\n", value, defvalue,
                                      names[defvalue]);
        value = defvalue;
    }

    m_Config->Write(var, names[value]);
}

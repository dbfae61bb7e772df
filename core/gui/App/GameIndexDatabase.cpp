/*
 * Reads a text file of game records into the database. LoadFromFile opens the file and drives a
 * GameIndexReader, whose ReadLine splits and decodes lines and whose ParseDataLine turns a data
 * line, or a whole bracketed block, into one pair in m_key and m_value. ReadHeader must run before
 * ReadRecords: it stops at the first data line and leaves that pair in those members, where
 * ReadRecords picks it up.
 */
#include "GameIndexDatabase.h"

#include <pthread.h>

#include <wx/filename.h>

#include "Utilities/Console.h"
#include "Utilities/StringHelpers.h"
#include "Utilities/Timer.h"
#include "Utilities/Utf8Text.h"

namespace
{
// Expects trimmed text. Only whole lines count as comments: in "Name = A // b" the value is "A //
// b".
bool isCommentLine(const wxString& trimmed)
{
    return trimmed.StartsWith(L"--") || trimmed.StartsWith(L"//") || trimmed.StartsWith(L";");
}

wxString trimmed(const wxString& text)
{
    wxString copy = text;
    copy.Trim(true).Trim(false);
    return copy;
}
} // namespace

GameIndexDatabase::~GameIndexDatabase()
{
    Console.WriteLine("(GameDB) Unloading...");
}

void GameIndexDatabase::LoadFromFile(const wxString& filename)
{
    if (!wxFileName::FileExists(filename))
    {
        Console.WriteError(L"(GameDB) Database Not Found! [%s]", filename.wc_str());
        return;
    }
    FILE* stream = fopen(filename.fn_str().data(), "rb");
    // Loading goes on with the null stream, which ReadLine treats as an empty file.
    if (!stream)
        Console.WriteError(L"(GameDB) Could not access file (permission denied?) [%s]", filename.wc_str());

    const u64 start = GetCpuTicks();
    GameIndexReader reader(*this, stream, filename);
    try
    {
        reader.ReadHeader();
        reader.ReadRecords();
    }
    catch (...)
    {
        // Cancellation unwinds through here; the file is closed on the way.
        if (stream)
            fclose(stream);
        // The rethrow is required: glibc ends the process when a cancellation's unwinding is
        // swallowed.
        throw;
    }
    if (stream)
        fclose(stream);
    const u64 frequency = GetTickFrequency();
    const u64 elapsed = frequency ? (GetCpuTicks() - start) * 1000 / frequency : 0;
    Console.WriteLine(L"(GameDB) %d games on record (loaded in %ums)", GetRecordCount(), static_cast<u32>(elapsed));
}

GameIndexReader::GameIndexReader(GameIndexDatabase& database, FILE* stream, const wxString& streamName)
    : m_database(database), m_stream(stream), m_streamName(streamName)
{
}

bool GameIndexReader::ReadLine(wxString& line)
{
    line.clear();
    if (!m_stream)
        return false;
    m_bytes.clear();
    // Tells an empty line, which is returned as true, from the end of the file: "a\n" gives one
    // line, not two.
    bool any = false;
    bool wide = false;
    int c;
    while ((c = getc(m_stream)) != EOF)
    {
        any = true;
        if (c == '\n' || c == 0)
            break;
        if (c == '\r')
        {
            // "\r\n" counts as one line end; after a lone "\r" the byte read ahead goes back to
            // start the next line.
            const int next = getc(m_stream);
            if (next != '\n' && next != EOF)
                ungetc(next, m_stream);
            break;
        }
        wide |= c >= 0x80;
        m_bytes.push_back(static_cast<char>(c));
    }
    if (!any)
        return false;
    ++m_lineNumber;
    // Pure ASCII reads the same in both encodings, so only a line with a byte of 0x80 or more
    // needs the UTF-8 decoder.
    if (wide)
    {
        std::string carry;
        appendUtf8Lossy(line, carry, m_bytes.data(), m_bytes.size(), true);
    }
    else
        line = wxString(m_bytes.data(), wxConvISO8859_1, m_bytes.size());
    return true;
}

void GameIndexReader::ReportBadData(const wxString& line)
{
    Console.WriteError(L"GameDatabase: Bad file data [%s]\n\tin %s, line %d", line.wc_str(), m_streamName.wc_str(),
                       m_lineNumber);
}

bool GameIndexReader::ParseBlock(const wxString& line)
{
    if (!line.StartsWith(L"["))
        return false;
    if (!line.EndsWith(L"]"))
    {
        ReportBadData(line);
        return false;
    }
    // The key keeps the whole opening line, while the closing tag uses only the part before "=":
    // "[patches = 1A2B]" is closed by "[/patches]".
    m_key = line;
    const wxString name = trimmed(line.Mid(1, line.length() - 2).BeforeFirst(L'='));
    const wxString closing = L"[/" + name + L"]";
    wxString raw;
    while (ReadLine(raw))
    {
        // The raw line is compared, in any case but untrimmed, so an indented closing tag counts
        // as content. Without a closing tag the block runs to the end of the file.
        if (raw.IsSameAs(closing, false))
            break;
        m_value += raw + L"\n";
    }
    return true;
}

void GameIndexReader::ParseAssignment(const wxString& line)
{
    // The first "=" splits the line, so "Name = A=B" gives "Name" and "A=B".
    const int eq = line.Find(L'=');
    if (eq == wxNOT_FOUND)
    {
        ReportBadData(line);
        return;
    }
    const wxString key = trimmed(line.Left(eq));
    const wxString value = trimmed(line.Mid(eq + 1));
    if (value.empty())
    {
        ReportBadData(line);
        return;
    }
    m_key = key;
    m_value = value;
}

void GameIndexReader::ParseDataLine(const wxString& line)
{
    // Cleared first so that a bad line leaves an empty key, by which ReadRecords knows to skip it.
    m_key.clear();
    m_value.clear();
    if (!ParseBlock(line))
        ParseAssignment(line);
}

void GameIndexReader::ReadHeader()
{
    wxString header;
    wxString line;
    while (ReadLine(line))
    {
        const wxString text = trimmed(line);
        if (text.empty() || isCommentLine(text))
        {
            header += text + L"\n";
            continue;
        }
        ParseDataLine(text);
        break;
    }
    m_database.SetHeader(header);
}

void GameIndexReader::ReadRecords()
{
    GameRecord* record = nullptr;
    // The first data line starts a record whatever its key.
    if (!m_key.empty())
    {
        record = &m_database.AddRecord(m_value);
        record->SetString(m_key, m_value);
    }
    wxString line;
    while (true)
    {
        // Lets a long load be cancelled between lines; LoadFromFile closes the file as the
        // cancellation unwinds.
        pthread_testcancel();
        if (!ReadLine(line))
            break;
        const wxString text = trimmed(line);
        if (text.empty() || isCommentLine(text))
            continue;
        ParseDataLine(text);
        if (m_key.empty())
            continue;
        // The serial names the new record and is then stored in it as an ordinary pair too.
        if (m_key.IsSameAs(L"Serial", false))
            record = &m_database.AddRecord(m_value);
        // A pair before any record has nowhere to go.
        if (record)
            record->SetString(m_key, m_value);
    }
}

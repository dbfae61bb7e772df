#pragma once

// "GameIndex.dbf" read into the core's game store: a header of comments, then records of
// "key = value" lines and "[name] ... [/name]" blocks, each record started by its "Serial" line.

#include <cstdio>
#include <string>

#include "System/GameDatabase.h"

class GameIndexDatabase : public GameDatabase
{
public:
    GameIndexDatabase() = default;
    ~GameIndexDatabase() override;

    // Reads the file into the store. A missing or unreadable file and bad lines are logged; the
    // load never stops early except by thread cancellation or the end of the file.
    void LoadFromFile(const wxString& filename);

    const wxString& GetHeader() const { return m_header; }
    void SetHeader(const wxString& header) { m_header = header; }
    // Distinct record keys.
    int GetRecordCount() const { return static_cast<int>(m_index.size()); }

protected:
    wxString m_header;
};

// The state of one load: lines from a byte stream, the last key and value parsed.
class GameIndexReader
{
public:
    // The stream may be null (reads as empty); the name and line numbers go into the bad-data lines.
    GameIndexReader(GameIndexDatabase& database, FILE* stream, const wxString& streamName);

    void ReadHeader();
    void ReadRecords();

    // A line without its ending; false at the end of the stream.
    bool ReadLine(wxString& line);

protected:
    GameIndexDatabase& m_database;
    FILE* m_stream;
    wxString m_streamName;
    int m_lineNumber = 0;
    wxString m_key;
    wxString m_value;
    std::string m_bytes;

    bool ParseBlock(const wxString& line);
    void ParseAssignment(const wxString& line);
    void ParseDataLine(const wxString& line);
    void ReportBadData(const wxString& line);
};

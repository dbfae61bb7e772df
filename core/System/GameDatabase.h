#pragma once

// The store of known games: one record of key = value pairs per game, filed under its serial.
// The application's loader fills it once at start-up; lookups copy records out.

#include <vector>

#include <sparsehash/dense_hash_map>

#include "Utilities/Types.h"

struct KeyValuePair
{
    wxString key;
    wxString value;
};

class GameRecord
{
public:
    wxString id; // the value of the database's key field (the serial)
    std::vector<KeyValuePair> pairs;

    GameRecord() = default;
    explicit GameRecord(const wxString& key) : id(key) {}

    // Pair keys compare ignoring letter case; pairs are searched from the first.
    bool KeyExists(const wxString& key) const;
    // The value of the first matching pair; empty when none matches.
    wxString GetString(const wxString& key) const;
    // An empty value removes the first matching pair; any other value replaces its value or, when
    // none matches, is appended as a new pair.
    void SetString(const wxString& key, const wxString& value);
};

// Index hashing: the UTF-16 hash of the lower-cased key, so keys differing only in case share a
// bucket chain; equality stays case-sensitive.
struct GameKeyHash
{
    size_t operator()(const wxString& key) const;
};

struct GameKeyEqual
{
    bool operator()(const wxString& a, const wxString& b) const { return a == b; }
};

class GameDatabase
{
public:
    static constexpr int BlockSize = 256;

    GameDatabase();
    virtual ~GameDatabase();
    GameDatabase(const GameDatabase&) = delete;
    GameDatabase& operator=(const GameDatabase&) = delete;

    // "Serial": the field whose value becomes a record's id.
    virtual const wxString& KeyName() const;
    // True with a copy of the indexed record; false with an emptied record otherwise.
    virtual bool Find(GameRecord& dest, const wxString& key) const;
    // A new record with id = key and no pairs, indexed under the key (replacing an earlier entry
    // of the same key; the earlier record stays in the pool). The record lives as long as the store.
    virtual GameRecord& AddRecord(const wxString& key);
    // Stores a copy of the record under its id, creating the record when absent.
    virtual void Update(const GameRecord& record);

protected:
    google::dense_hash_map<wxString, GameRecord*, GameKeyHash, GameKeyEqual> m_index;
    wxString m_keyName;
    // Blocks of BlockSize records; the last slot is empty until the next record needs it.
    std::vector<GameRecord*> m_blocks;
    int m_curBlock;
    int m_curCount;
};

// The key under which the running game is looked up: the disc serial (discSerial) when known,
// otherwise the game CRC (gameCrc) as eight lower-case hexadecimal digits.
wxString getDiscIdOrCrcText();

/*
 * Keeps game records in blocks that never move or shrink, so the index can hold plain pointers to
 * them while the store grows. AddRecord builds a record in the next free place of the current
 * block and then indexes it; Update goes through the same path when it finds no stored record.
 * Find hands out a copy, so edits to it reach the store only through Update.
 */
#include "System/GameDatabase.h"

#include <new>

#include "Boot/ElfLoader.h"
#include "Utilities/Console.h"
#include "Utilities/StringHelpers.h"

namespace
{
const wxChar* const EmptyKey = L"@@-EMPTY-@@";
const wxChar* const DeletedKey = L"@@-DELETED-@@";

// The hash map cannot hold its own marker keys; a record filed under one stays unindexed.
bool isReservedKey(const wxString& key)
{
    return key == EmptyKey || key == DeletedKey;
}

// Serves the const and the mutable accessors alike.
template <typename Pairs>
auto findPair(Pairs& pairs, const wxString& key) -> decltype(pairs.data())
{
    // The result points into the vector, so it is good only until pairs are added or removed.
    for (auto& pair : pairs)
    {
        if (pair.key.IsSameAs(key, false))
            return &pair;
    }
    return nullptr;
}
} // namespace

// --------------------------------------------------------------------------------------
//  GameRecord
// --------------------------------------------------------------------------------------

bool GameRecord::KeyExists(const wxString& key) const
{
    return findPair(pairs, key) != nullptr;
}

wxString GameRecord::GetString(const wxString& key) const
{
    const KeyValuePair* pair = findPair(pairs, key);
    return pair ? pair->value : wxString();
}

void GameRecord::SetString(const wxString& key, const wxString& value)
{
    KeyValuePair* pair = findPair(pairs, key);
    if (pair)
    {
        // Only the first match goes, so a later duplicate becomes visible: with A=1 and a=2,
        // removing "A" leaves GetString("A") returning 2.
        if (value.empty())
            pairs.erase(pairs.begin() + (pair - pairs.data()));
        else
            pair->value = value;
    }
    else if (!value.empty())
    {
        pairs.push_back({key, value});
    }
}

// --------------------------------------------------------------------------------------
//  GameDatabase
// --------------------------------------------------------------------------------------

size_t GameKeyHash::operator()(const wxString& key) const
{
    return hashString32(key.Lower());
}

GameDatabase::GameDatabase() : m_keyName(L"Serial"), m_blocks(1, nullptr), m_curBlock(0), m_curCount(0)
{
    // dense_hash_map needs its empty marker before the first insertion, and the deleted marker
    // must be a different key.
    m_index.set_empty_key(EmptyKey);
    m_index.set_deleted_key(DeletedKey);
}

GameDatabase::~GameDatabase()
{
    for (int b = 0; b <= m_curBlock; ++b)
    {
        GameRecord* block = m_blocks[b];
        // The last slot is still null when the record count is a multiple of BlockSize, zero
        // included.
        if (!block)
            continue;
        // With 300 records, block 0 holds 256 and block 1 holds 44. Only constructed records may
        // be destroyed; the rest of the block is raw memory.
        const int used = (b < m_curBlock) ? BlockSize : m_curCount;
        for (int i = 0; i < used; ++i)
            block[i].~GameRecord();
        ::operator delete(block);
    }
}

const wxString& GameDatabase::KeyName() const
{
    return m_keyName;
}

bool GameDatabase::Find(GameRecord& dest, const wxString& key) const
{
    // Checked first because the map must not be searched for its own marker keys.
    if (!isReservedKey(key))
    {
        const auto it = m_index.find(key);
        if (it != m_index.end())
        {
            dest = *it->second;
            return true;
        }
    }
    dest.id.clear();
    dest.pairs.clear();
    return false;
}

GameRecord& GameDatabase::AddRecord(const wxString& key)
{
    GameRecord*& block = m_blocks[m_curBlock];
    if (!block)
        block = static_cast<GameRecord*>(::operator new(sizeof(GameRecord) * BlockSize));

    // Construct before counting and count before indexing, so a failure in either step leaves
    // nothing half-made for the destructor.
    GameRecord* record = new (&block[m_curCount]) GameRecord(key);
    if (++m_curCount == BlockSize)
    {
        // This can move the vector's storage, after which the reference "block" is no longer
        // valid; "record" points into the block itself and stays good. Pushing before the counters
        // change means that a failed push still leaves them describing a full block of 256 for the
        // destructor.
        m_blocks.push_back(nullptr);
        ++m_curBlock;
        m_curCount = 0;
    }

    if (isReservedKey(key))
        Console.WriteWarning(L"(GameDB) Record key '%s' is reserved; the record cannot be looked up.",
                             static_cast<const wxChar*>(key.c_str()));
    else
        m_index[key] = record;
    return *record;
}

void GameDatabase::Update(const GameRecord& record)
{
    GameRecord* stored = nullptr;
    if (!isReservedKey(record.id))
    {
        const auto it = m_index.find(record.id);
        if (it != m_index.end())
            stored = it->second;
    }
    if (!stored)
        stored = &AddRecord(record.id);
    stored->id = record.id;
    stored->pairs = record.pairs;
}

wxString getDiscIdOrCrcText()
{
    if (!discSerial.empty())
        return discSerial;
    // Padded to eight digits: a CRC of 0x1A2B gives "00001a2b".
    return wxString::Format(L"%08x", gameCrc);
}

/*
 * Fills an McdComponentApi table with lambdas that serve reads, saves and erases from byte
 * vectors. The lambdas capture nothing and ignore the api pointer they get; they find the object
 * through current(), which the constructor sets and the destructor clears. So one fake may exist
 * at a time, and it must outlive the last call through api. Transfers pass through within(), which
 * rejects missing cards and ranges past the end, so a test puts a card in with insert() first.
 */
#pragma once

// A memory-card component over cards held in memory, for the SIO tests: each card is a byte image
// of 528-byte sectors, erased to 0xFF; every call is logged ("read 0 0 16896 128"). Accesses
// outside a card fail, reads of them fill zeros; a card can be made to fail its saves.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "System/McdComponent.h"

class MemoryCardsFake
{
public:
    McdComponentApi api = {};
    // Size, read, save and erase calls add an entry; opening, closing, presence checks and the CRC
    // leave none.
    std::vector<std::string> calls;

    MemoryCardsFake()
    {
        current() = this;
        api.McdOpen = [](McdComponentApi*, void*) {};
        api.McdClose = [](McdComponentApi*) {};
        api.McdIsPresent = [](McdComponentApi*, u32 port, u32 slot) -> s32
        { return current()->card(port, slot) != nullptr; };
        api.McdGetSizeInfo = [](McdComponentApi*, u32 port, u32 slot, McdSizeInfo* info)
        {
            // Without a card, info stays as the caller left it, though the call is still logged.
            current()->log("size", port, slot);
            if (const std::vector<u8>* c = current()->card(port, slot))
                info->McdSizeInSectors = static_cast<u32>(c->size() / 528);
        };
        api.McdRead = [](McdComponentApi*, u32 port, u32 slot, u8* dest, u32 address, int size) -> s32
        {
            current()->log("read", port, slot, address, size);
            std::vector<u8>* c = current()->within(port, slot, address, size);
            if (c)
                std::memcpy(dest, c->data() + address, static_cast<size_t>(size));
            else
                std::memset(dest, 0, static_cast<size_t>(size));
            return c != nullptr;
        };
        api.McdSave = [](McdComponentApi*, u32 port, u32 slot, const u8* src, u32 address, int size) -> s32
        {
            current()->log("save", port, slot, address, size);
            std::vector<u8>* c = current()->within(port, slot, address, size);
            // m_failWrites is consulted only for a card that within() found, which keeps port and
            // slot inside the array.
            if (c && current()->m_failWrites[port][slot])
                return 0;
            if (c)
                std::memcpy(c->data() + address, src, static_cast<size_t>(size));
            return c != nullptr;
        };
        api.McdEraseBlock = [](McdComponentApi*, u32 port, u32 slot, u32 address) -> s32
        {
            current()->log("erase", port, slot, address);
            // 8448 bytes are 16 sectors of 528. Erasing takes no notice of m_failWrites.
            std::vector<u8>* c = current()->within(port, slot, address, 8448);
            if (c)
                std::memset(c->data() + address, 0xFF, 8448);
            return c != nullptr;
        };
        api.McdGetCRC = [](McdComponentApi*, u32 port, u32 slot) -> u64
        {
            // An XOR of 8-byte words, enough to notice a single changed byte. A freshly erased
            // default card gives 0, as a missing one does: its 1081344 all-ones words are an even
            // number and cancel.
            u64 crc = 0;
            if (const std::vector<u8>* c = current()->card(port, slot))
                for (size_t i = 0; i + 8 <= c->size(); i += 8)
                {
                    u64 word;
                    std::memcpy(&word, c->data() + i, 8);
                    crc ^= word;
                }
            return crc;
        };
        m_sizeInfo = api.McdGetSizeInfo;
    }
    ~MemoryCardsFake() { current() = nullptr; }
    MemoryCardsFake(const MemoryCardsFake&) = delete;
    MemoryCardsFake& operator=(const MemoryCardsFake&) = delete;

    // An erased card of the given size in sectors.
    std::vector<u8>& insert(u32 port, u32 slot, u32 sectors = 0x4000)
    {
        // Port must be 0 or 1 and slot 0 to 3. Inserting again erases the card but keeps an
        // earlier failWrites() setting.
        m_cards[port][slot].assign(size_t(sectors) * 528, 0xFF);
        m_present[port][slot] = true;
        return m_cards[port][slot];
    }

    std::vector<u8>* card(u32 port, u32 slot)
    {
        if (port > 1 || slot > 3 || !m_present[port][slot])
            return nullptr;
        return &m_cards[port][slot];
    }

    // Null makes the table look like that of a component without this call; m_sizeInfo keeps the
    // lambda so that it can be put back.
    void useSizeInfo(bool offered) { api.McdGetSizeInfo = offered ? m_sizeInfo : nullptr; }
    // Every later save to the card fails and stores nothing.
    void failWrites(u32 port, u32 slot) { m_failWrites[port][slot] = true; }

private:
    std::vector<u8> m_cards[2][4];
    bool m_present[2][4] = {};
    bool m_failWrites[2][4] = {};
    decltype(McdComponentApi::McdGetSizeInfo) m_sizeInfo = nullptr;

    static MemoryCardsFake*& current()
    {
        static MemoryCardsFake* instance = nullptr;
        return instance;
    }

    std::vector<u8>* within(u32 port, u32 slot, u32 address, int size)
    {
        std::vector<u8>* c = card(port, slot);
        // The sum is taken in 64 bits: address 0xFFFFFF00 with size 0x100 would wrap to 0 in 32
        // bits and pass.
        return c && size >= 0 && u64(address) + u64(size) <= c->size() ? c : nullptr;
    }

    // -1 marks an argument as absent, so address 0 is still printed.
    void log(const char* name, u32 port, u32 slot, s64 a = -1, s64 b = -1)
    {
        char text[64];
        if (b >= 0)
            std::snprintf(text, sizeof(text), "%s %u %u %lld %lld", name, port, slot,
                          static_cast<long long>(a), static_cast<long long>(b));
        else if (a >= 0)
            std::snprintf(text, sizeof(text), "%s %u %u %lld", name, port, slot, static_cast<long long>(a));
        else
            std::snprintf(text, sizeof(text), "%s %u %u", name, port, slot);
        calls.push_back(text);
    }
};

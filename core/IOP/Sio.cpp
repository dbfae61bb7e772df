/*
 * Emulates the serial port through which the IOP talks to pads, memory cards and multitaps one
 * byte at a time. With no command in progress, a written byte picks the device; after that
 * padState, mcdState or mtapState sends each further byte to that device's handler. Handlers build
 * the reply in s.buf and advance s.parp, the position sioReadByte returns, so writes move the
 * exchange on and reads do not. Device status and some transfer-size codes go to sio2State. Slots,
 * the card sector and the terminator outlast a single command, and the whole of sioState goes into
 * savestates.
 */
#include "IOP/Sio.h"

#include <algorithm>
#include <cstring>

#include "IOP/IopHw.h"
#include "IOP/Sio2.h"
#include "System/Config.h"
#include "System/McdComponent.h"
#include "System/PluginEntryPoints.h"
#include "System/PluginErrors.h"
#include "System/PluginManager.h"
#include "System/SaveState.h"

SioState sioState;

namespace
{
// Card probes per port still to be answered as if no card were there (see sioFreezeState).
s32 mcForcedRemoval[2];

constexpr s32 BufSize = sizeof(SioState::buf);
constexpr u8 Ack = 0x2B;
constexpr u32 SectorBytes = 528;
// Card addresses count 528 bytes a sector, 512 of data and 16 spare, although cardSizeInfo's
// default gives the guest 512. A block is thus 16 * 528 = 8448 bytes.
constexpr u32 EraseBlockBytes = 16 * SectorBytes;
// The longest card frame whose reply (size + 6 bytes) fits the reply buffer; the protocol sends
// at most 128.
constexpr u32 MaxCardFrame = BufSize - 6;
constexpr int ForcedRemovalProbes = 128;
constexpr u32 MaxSlot = 3;

SioState& s = sioState;

int port()
{
    return (s.ctrlReg >> 13) & 1;
}

// Without this bit pads are not polled and multitap slots not changed, though the command still
// steps through its states.
bool selected()
{
    return (s.ctrlReg & 2) != 0;
}

// Raises bit 9 of the port's status and the port's bit 7 in the IOP interrupt register, keeping
// other interrupts already pending there.
void acknowledge()
{
    s.statusReg |= 0x200;
    setIopHwWord(IOP_I_STAT, iopHwWord(IOP_I_STAT) | 0x80);
}

void fill()
{
    std::memset(s.buf, 0xFF, sizeof(s.buf));
}

// Reply positions come from guest counts: those outside the buffer are dropped.
void put(s32 index, u8 value)
{
    if (index >= 0 && index < BufSize)
        s.buf[index] = value;
}

// What every command's first byte starts: a reply byte is on its way and the last one not read
// yet, the command is one byte long so far, and the device status is the one given.
void beginCommand(u32 recv1)
{
    s.statusReg = static_cast<u16>((s.statusReg & ~4) | 2);
    s.parp = 0;
    s.packetSize = 1;
    // With the flag at 0, sioWriteByte drops DMA bytes that arrive in the idle state, until the
    // flag is set again.
    s.dmaBlockFlag = 0;
    sio2State.recv1 = recv1;
}

// ---- memory cards --------------------------------------------------------------------------------

McdComponentApi* card(u32 slot)
{
    // Slot numbers come from the guest through mtapSlot and can be up to 255, so one above 3 gets
    // null, just like a missing component. Callers must test for it.
    return slot <= MaxSlot ? memcardPlugin : nullptr;
}

bool cardPresent(int p, u32 slot)
{
    McdComponentApi* c = card(slot);
    return c && c->McdIsPresent(c, p, slot) != 0;
}

McdSizeInfo cardSizeInfo(int p, u32 slot)
{
    // These defaults, 0x4000 sectors of 512 bytes or 8 MiB, stand when there is no component or it
    // leaves McdGetSizeInfo null.
    McdSizeInfo info = {.SectorSize = 512, .EraseBlockSizeInSectors = 16, .McdSizeInSectors = 0x4000};
    McdComponentApi* c = card(slot);
    if (c && c->McdGetSizeInfo)
        c->McdGetSizeInfo(c, p, slot, &info);
    return info;
}

// Whether bytes at the address lie on the card, within the component's 32-bit addresses: sector
// numbers and offsets come from the guest.
bool onCard(int p, u32 slot, u64 address, u32 bytes)
{
    // By default 0x4000 * 528 = 8650752 bytes. A transfer may end exactly there, and the 64-bit
    // sum cannot wrap even for the largest guest sector.
    const u64 cardBytes = u64(cardSizeInfo(p, slot).McdSizeInSectors) * SectorBytes;
    return address + bytes <= std::min<u64>(cardBytes, u64(1) << 32);
}

u64 transferAddress()
{
    // Sector 2 at offset 128 gives 2 * 528 + 128 = 1184. The widening comes before the
    // multiplication, so large sectors reach onCard unwrapped.
    return u64(s.mcSector) * SectorBytes + s.mcTransferOffset;
}

// Always fills all size bytes, with zeros when there is no card or the range lies outside it, so
// the caller can checksum the reply in every case.
void cardRead(u8* dest, u32 size)
{
    const int p = port();
    const u32 slot = s.mcSlot[p];
    const u64 address = transferAddress();
    McdComponentApi* c = card(slot);
    if (c && onCard(p, slot, address, size))
        c->McdRead(c, p, slot, dest, static_cast<u32>(address), static_cast<int>(size));
    else
        std::memset(dest, 0, size);
}

// False when the frame was not stored: outside the card, or the component's save failed.
bool cardSave(const u8* src, u32 size)
{
    const int p = port();
    const u32 slot = s.mcSlot[p];
    const u64 address = transferAddress();
    McdComponentApi* c = card(slot);
    // With no component the frame counts as stored, so the guest gets its checksum echo and the
    // offset advances.
    if (!c)
        return true;
    return onCard(p, slot, address, size) &&
           c->McdSave(c, p, slot, src, static_cast<u32>(address), static_cast<int>(size)) != 0;
}

// Rounds the sector down to its block of 16: sector 0x25 becomes 0x20, address 32 * 528 = 16896.
// Nothing is erased unless the whole block lies on the card.
void cardErase()
{
    const int p = port();
    const u32 slot = s.mcSlot[p];
    const u64 address = u64(s.mcSector & ~15u) * SectorBytes;
    McdComponentApi* c = card(slot);
    if (c && onCard(p, slot, address, EraseBlockBytes))
        c->McdEraseBlock(c, p, slot, static_cast<u32>(address));
}

// Covers slot 0 only. Without a component it is 0, so a save and a load both made without one
// compare equal.
u64 cardCrc(int p)
{
    McdComponentApi* c = memcardPlugin;
    return c ? c->McdGetCRC(c, p, 0) : 0;
}

// The fill-and-acknowledge reply of a card command: the acknowledge and the terminator at the
// last two positions.
void cardReplyEnd(s32 count)
{
    fill();
    // count is the index of the last reply byte, not a length: for 133 the acknowledge lands at
    // 132 and the terminator at 133.
    put(count - 1, Ack);
    put(count, s.terminator);
}

// A card command that goes on with its bytes: a reply of count bytes, filled, with the
// acknowledge at the given position and the terminator after it; the transfer-size code for
// RECV3 when there is one.
void cardReply(s32 count, s32 ackAt, u32 recv3 = 0)
{
    s.bufCount = count;
    fill();
    put(ackAt, Ack);
    put(ackAt + 1, s.terminator);
    if (recv3 != 0)
        sio2State.recv3 = recv3;
    // State 99 sends the following bytes to cardData instead of cardCommand.
    s.mcdState = 99;
}

void cardCommand(u8 value)
{
    s.packetSize += 1;
    acknowledge();
    // After 0x52 or 0x57 mcdState stays 1, so later bytes still come here but only move the reply
    // position. The next 0x81 device byte clears rdwr.
    if (s.rdwr != 0)
    {
        s.parp += 1;
        return;
    }
    s.parp = 1;
    // Kept from the last exchange so that 0x81 can report what it concludes: status 0x1600 after a
    // 0x42 write, 0x1700 after a 0x43 read.
    const u8 previous = s.mcCommand;
    s.mcCommand = value;
    switch (value)
    {
        case 0x11:
        case 0x12:
            cardReply(8, 2, 0x8C);
            break;
        case 0x81:
            cardReply(8, 2, 0x8C);
            if (previous == 0x42)
                sio2State.recv1 = 0x1600;
            else if (previous == 0x43)
                sio2State.recv1 = 0x1700;
            break;
        case 0x21:
        case 0x22:
        case 0x23:
            cardReply(8, 7, 0x8C);
            // Must start at zero because cardData ORs the four sector bytes in one by one.
            s.mcSector = 0;
            s.mcTransferOffset = 0;
            break;
        case 0x26:
        {
            const McdSizeInfo info = cardSizeInfo(port(), s.mcSlot[port()]);
            // Has to come before the fields, since it refills the buffer. It leaves the terminator
            // at 12, while its acknowledge at 11 is replaced by the checksum. With the default
            // sizes the eight bytes are 00 02 10 00 00 40 00 00, whose XOR is 0x52.
            cardReply(12, 11, 0x83);
            s.buf[2] = Ack;
            std::memcpy(s.buf + 3, &info.SectorSize, 2);
            std::memcpy(s.buf + 5, &info.EraseBlockSizeInSectors, 2);
            std::memcpy(s.buf + 7, &info.McdSizeInSectors, 4);
            s.buf[11] = sioXorChecksum(s.buf + 3, 8);
            break;
        }
        case 0x27:
        case 0x28:
        case 0xBF:
            cardReply(4, 3, 0x8B);
            break;
        case 0x42:
        case 0x43:
        case 0x82:
            // For 0x42 and 0x43 this is provisional, 128 + 5; the size byte that follows sets the
            // real count in cardData.
            cardReply(133, 132);
            break;
        case 0x52:
        case 0x57:
            s.rdwr = value == 0x52 ? 1 : 2;
            cardReplyEnd(s.bufCount);
            s.mcdState = 1;
            break;
        case 0x24:
        case 0x25:
            s.mcdState = 1;
            break;
        default:
            cardReplyEnd(s.bufCount);
            s.mcdState = 0;
            break;
    }
}

// A frame's size byte, kept within the reply buffer.
u32 frameSize(u8 value)
{
    // At the cap, the terminator's index k + 5 is BufSize - 1, the buffer's last byte.
    return std::min<u32>(value, MaxCardFrame);
}

// parp is advanced before the switch, so the first byte after the command has position 2. The
// command ends once parp reaches bufCount.
void cardData(u8 value)
{
    s.packetSize += 1;
    s.parp += 1;
    switch (s.mcCommand)
    {
        case 0x21:
        case 0x22:
        case 0x23:
            if (s.parp >= 2 && s.parp <= 5)
                s.mcSector |= u32(value) << (8 * (s.parp - 2));
            break;
        case 0x27:
            if (s.parp == 2)
            {
                // The new terminator replaces the old one already placed in this reply and ends
                // the replies built from now on.
                s.terminator = value;
                s.buf[4] = value;
            }
            break;
        case 0x28:
            if (s.parp == 2)
            {
                s.buf[2] = Ack;
                s.buf[3] = s.terminator;
                s.buf[4] = 0x55;
            }
            break;
        case 0x42:
            if (s.parp == 2)
            {
                // With k = 128, bufCount is 133: data fills positions 3 to 130, the checksum
                // arrives at 131, and its echo goes to 132 over the acknowledge. The terminator
                // stays at 133.
                const u32 k = frameSize(value);
                s.bufCount = static_cast<s32>(k + 5);
                cardReplyEnd(s.bufCount);
            }
            else if (s.parp > 2 && s.parp < s.bufCount - 2)
                put(s.parp, value);
            else if (s.parp == s.bufCount - 2)
            {
                const u32 k = static_cast<u32>(s.bufCount - 5);
                // A frame the card did not store, for a wrong checksum or a failed save, gets no
                // echo of its checksum and leaves the transfer where it was: the guest sees the
                // write refused rather than done.
                if (value == sioXorChecksum(s.buf + 3, static_cast<int>(k)) && cardSave(s.buf + 3, k))
                {
                    put(s.bufCount - 1, value);
                    s.mcTransferOffset += k;
                }
            }
            break;
        case 0x43:
            if (s.parp == 2)
            {
                // The whole reply is built at the size byte, and later bytes only step through it.
                // With k = 128 the acknowledge is at 3, data at 4 to 131, the checksum at 132 and
                // the terminator at 133.
                const u32 k = frameSize(value);
                s.bufCount = static_cast<s32>(k + 5);
                s.buf[3] = Ack;
                cardRead(s.buf + 4, k);
                // Advanced only after cardRead has used it, so the next frame continues where this
                // one ended.
                s.mcTransferOffset += k;
                s.buf[k + 4] = sioXorChecksum(s.buf + 4, static_cast<int>(k));
                s.buf[k + 5] = s.terminator;
            }
            break;
        case 0x82:
            if (s.parp == 2)
            {
                s.buf[2] = Ack;
                s.buf[3] = s.terminator;
                cardErase();
            }
            break;
    }
    if (s.parp >= s.bufCount)
        s.mcdState = 0;
}

// ---- pads ------------------------------------------------------------------------------------------

void padCommand(u8 value)
{
    acknowledge();
    // A byte without bit 6 is no pad command: the exchange ends and the next byte is a first byte
    // again.
    if (!(value & 0x40))
    {
        s.padState = 0;
        return;
    }
    s.padState = 2;
    s.parp = 1;
    if (selected())
    {
        s.packetSize += 1;
        s.buf[1] = PADpoll(value);
    }
    // The low four bits of the pad's second reply byte count 16-bit words, 0 standing for 16. An
    // ID of 0x73 gives 3 * 2 + 2 = 8, the index of the last byte.
    const int words = s.buf[1] & 0xF;
    s.bufCount = words == 0 ? 34 : words * 2 + 2;
}

void padData(u8 value)
{
    s.parp += 1;
    if (s.padState == 2 && selected())
    {
        s.packetSize += 1;
        put(s.parp, PADpoll(value));
    }
    // The last byte ends the command without an acknowledge, unlike card bytes, which all get one.
    if (s.parp >= s.bufCount)
        s.padState = 0;
    else
        acknowledge();
}

// ---- multitap ----------------------------------------------------------------------------------------

void mtapCommand(u8 value)
{
    s.packetSize += 1;
    acknowledge();
    s.parp = 1;
    if (value == 0x12 || value == 0x13)
    {
        s.buf[3] = 4;
        // State 2 only counts and acknowledges bytes; it lasts until a reset clears mtapState.
        s.mtapState = 2;
        s.bufCount = 5;
    }
    else if (value == 0x21 || value == 0x22)
    {
        s.bufCount = 6;
        s.mtapState = value;
    }
    // bufCount may be left from an earlier command when the port was not selected; put drops an
    // index of -1.
    put(s.bufCount - 1, 0);
    put(s.bufCount, 0);
}

void mtapSlot(u8 value)
{
    // Read before mtapState is overwritten below. 0x21 selects a pad slot, 0x22 a card slot.
    const bool pads = s.mtapState == 0x21;
    s.packetSize += 1;
    s.parp += 1;
    s.mtapState = 2;
    // The slot is stored unchecked; card() and the pad branch of firstByte compare it with MaxSlot
    // when they use it.
    if (selected() && sioIsMultitapEnabled(port()))
        (pads ? s.padSlot : s.mcSlot)[port()] = value;
    acknowledge();
}

// ---- first bytes ---------------------------------------------------------------------------------------

void firstByte(u8 value)
{
    const int p = port();
    switch (value)
    {
        case 0x01:
        {
            beginCommand(0x1100);
            s.bufCount = 4;
            s.padState = 1;
            if (selected())
            {
                // Slots beyond the multitap's four have no pad.
                const u32 slot = s.padSlot[p];
                const s32 taken =
                    slot <= MaxSlot ? PADsetSlot(static_cast<u8>(p + 1), static_cast<u8>(slot + 1)) : 0;
                // Slot 0 is polled even when PADsetSlot returns 0. For other slots, state 3 lets
                // padData count the bytes off without polling.
                if (taken == 0 && slot != 0)
                {
                    sio2State.recv1 = 0x1D100;
                    s.padState = 3;
                }
                else
                    s.buf[0] = PADstartPoll(p + 1);
            }
            break;
        }
        case 0x21:
            beginCommand(0x1D100);
            s.mtapState = 1;
            if (selected() && sioIsMultitapEnabled(p))
            {
                s.bufCount = 3;
                s.buf[0] = 0xFF;
                s.buf[1] = 0x80;
                s.buf[2] = 0x5A;
                sio2State.recv1 = 0x1100;
            }
            else if (selected())
            {
                // With no multitap enabled the port falls back to slot 0, so a slot chosen earlier
                // cannot linger.
                s.padSlot[p] = 0;
                s.mcSlot[p] = 0;
            }
            break;
        case 0x61:
            beginCommand(0x1100);
            break;
        case 0x81:
        {
            const u32 slot = s.mcSlot[p];
            bool present;
            // Only slot 0 is affected, and each probe uses up one count: from 128, the next 128
            // probes report no card and the one after asks the component.
            if (slot == 0 && mcForcedRemoval[p] > 0)
            {
                mcForcedRemoval[p] -= 1;
                present = false;
            }
            else
                present = cardPresent(p, slot);
            beginCommand(present ? 0x1100 : 0x1D100);
            s.buf[0] = 0xFF;
            s.buf[1] = 0xFF;
            s.buf[2] = 0x5A;
            s.buf[3] = 0x5D;
            s.bufCount = 8;
            // Set even when no card is present: the command is still answered, and only recv1
            // tells the guest of the absence.
            s.mcdState = 1;
            s.rdwr = 0;
            break;
        }
        default:
            // An unknown device byte gets no acknowledge and changes nothing.
            return;
    }
    acknowledge();
}
} // namespace

// A command in progress takes the byte before it can count as a device selection, so a data byte
// of 0x81 does not start a card command.
void sioWriteByte(u8 value, bool fromDma)
{
    if (s.padState == 1)
        return padCommand(value);
    if (s.padState == 2 || s.padState == 3)
        return padData(value);
    if (s.mcdState == 1)
        return cardCommand(value);
    if (s.mcdState == 99)
        return cardData(value);
    if (s.mtapState == 1)
        return mtapCommand(value);
    if (s.mtapState == 0x21 || s.mtapState == 0x22)
        return mtapSlot(value);
    if (s.mtapState == 2)
    {
        s.packetSize += 1;
        s.parp += 1;
        return acknowledge();
    }
    // Within one DMA block only one command starts from the idle state.
    if (fromDma && s.dmaBlockFlag == 0)
        return;
    firstByte(value);
}

u8 sioReadByte()
{
    if (!(s.statusReg & 2))
        return 0xFF;
    // parp can pass the end of the buffer, as in multitap state 2, where each byte adds one; such
    // reads give 0xFF.
    const u8 value = s.parp >= 0 && s.parp < BufSize ? s.buf[s.parp] : 0xFF;
    // Reading the last position clears bit 1, reply waiting, and sets bit 2, so later reads give
    // 0xFF until a new command begins.
    if (s.parp == s.bufCount)
        s.statusReg = static_cast<u16>((s.statusReg & ~2) | 4);
    return value;
}

u16 sioReadStatus()
{
    return s.statusReg;
}

u16 sioReadMode()
{
    return s.modeReg;
}

void sioWriteMode(u16 value)
{
    s.modeReg = value;
}

u16 sioReadCtrl()
{
    return s.ctrlReg;
}

void sioWriteCtrl(u16 value)
{
    // Only stored here; port() and selected() take bits 13 and 1 from it as each later byte
    // arrives.
    s.ctrlReg = value;
}

u16 sioReadBaud()
{
    return s.baudReg;
}

void sioWriteBaud(u16 value)
{
    s.baudReg = value;
}

void sioReset()
{
    std::memset(&s, 0, sizeof(s));
    s.statusReg = 5;
    // Set after the clear, as card replies need a terminator before the guest chooses one with
    // 0x27.
    s.terminator = 0x55;
    mcForcedRemoval[0] = mcForcedRemoval[1] = 0;
}

// Abandons the command in progress but keeps the terminator, the slots and the card sector and
// offset, which later commands still use.
void sioResetBySio2()
{
    s.ctrlReg = 0x40;
    s.mtapState = 0;
    s.padState = 0;
    s.mcdState = 0;
    s.parp = 0;
    s.statusReg = 5;
}

bool sioIsMultitapEnabled(int port)
{
    return port == 0 ? emuConfig.MultitapPort0_Enabled : emuConfig.MultitapPort1_Enabled;
}

u8 sioXorChecksum(const u8* data, int length)
{
    u8 x = 0;
    for (int i = 0; i < length; ++i)
        x ^= data[i];
    return x;
}

void sioFreezeState(SavestateStream& stream)
{
    stream.FreezeTag("sio");
    // Only the first entry of each port is filled; the rest are stored as zeros. Loading must read
    // the record and this table in the order they were saved.
    u64 crcs[2][8] = {};
    if (stream.IsSaving())
    {
        crcs[0][0] = cardCrc(0);
        crcs[1][0] = cardCrc(1);
        stream.Freeze(s);
        stream.Freeze(crcs);
        return;
    }
    // Loaded into a copy and checked first, so a rejected state leaves the live one untouched.
    // parp needs no upper limit, because put and sioReadByte check it.
    SioState loaded;
    stream.Freeze(loaded);
    stream.Freeze(crcs);
    if (loaded.bufCount < 0 || loaded.bufCount >= BufSize || loaded.parp < 0)
        throw Exception::SaveStateLoadError().SetDiagMsg(L"SIO reply position out of range");
    std::memcpy(&s, &loaded, sizeof(loaded));
    if (!emuConfig.McdEnableEjection)
        return;
    for (int p = 0; p < 2; ++p)
        if (cardCrc(p) != crcs[p][0])
            mcForcedRemoval[p] = ForcedRemovalProbes;
}

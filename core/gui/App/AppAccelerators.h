#pragma once

// Hotkey commands and keyboard accelerators: the fixed table of named commands, the dictionary
// from command name to its row, and maps from a key with modifiers to a command.

#include <string>

#include <sparsehash/dense_hash_map>
#include <wx/event.h>

#include "Utilities/Types.h"

// The library's key code in the low 16 bits, modifiers above: Ctrl 2, Alt 4, Shift 8 (bit 0 unused).
struct KeyAcceleratorCode
{
    union
    {
        struct
        {
            u16 keycode;
            u16 win : 1, cmd : 1, alt : 1, shift : 1;
        };
        u32 val32;
    };

    KeyAcceleratorCode() : val32(0) {}
    explicit KeyAcceleratorCode(const wxKeyEvent& evt);
    KeyAcceleratorCode(wxKeyCode code) : val32(0) { keycode = static_cast<u16>(code); }

    KeyAcceleratorCode& Shift()
    {
        shift = 1;
        return *this;
    }
    KeyAcceleratorCode& Alt()
    {
        alt = 1;
        return *this;
    }
    KeyAcceleratorCode& Cmd()
    {
        cmd = 1;
        return *this;
    }

    // The library's text of an accelerator with this key and these modifiers.
    wxString ToString() const;
};

static_assert(sizeof(KeyAcceleratorCode) == 4, "KeyAcceleratorCode is one 32-bit key");

struct GlobalCommandDescriptor
{
    const char* Id;
    void (*Invoke)();
    const wxChar* Fullname; // menu label, may be null
    const wxChar* Tooltip;  // may be null
    int Reserved;           // false in every row
};

// The fifteen hotkey commands, then a row of zeros.
extern const GlobalCommandDescriptor HotkeyCommandTable[];

class CommandDictionary : public google::dense_hash_map<std::string, const GlobalCommandDescriptor*>
{
public:
    CommandDictionary();
};

class AcceleratorDictionary : public google::dense_hash_map<int, const GlobalCommandDescriptor*>
{
public:
    AcceleratorDictionary();
    // Maps the code to the command named by searchfor in the application's CommandDictionary;
    // warns when the code was mapped already and when the name is unknown (the map stays as it is).
    void Map(const KeyAcceleratorCode& acode, const char* searchfor);
};

// 0 nominal, 1 turbo, 2 slow motion.
enum LimiterModeType
{
    Limit_Nominal = 0,
    Limit_Turbo,
    Limit_Slomo,
};

// Written only by the hotkey handlers.
extern LimiterModeType LimiterMode;
extern bool renderSwitch; // read by the GS thread when it opens the GS plug-in
extern u32 recordingFlag;

// The defaults of the GS window's own map.
void InitDefaultGsAccelerators(AcceleratorDictionary& dict);

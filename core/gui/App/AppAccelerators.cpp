/*
 * Packs a key and its modifiers into one 32-bit number and maps that number to a hotkey command.
 * Map resolves names through the application's CommandDictionary, so that must be filled first.
 * Both dictionaries reserve their marker keys on construction, because dense_hash_map needs an
 * empty key before any insert or lookup.
 */
#include "AppAccelerators.h"

#include <wx/accel.h>

#include "App.h"
#include "Utilities/Console.h"

KeyAcceleratorCode::KeyAcceleratorCode(const wxKeyEvent& evt) : val32(0)
{
    // Ctrl+Shift+A stores 0x41 here; modifiers 2 and 8 above it make val32 0xA0041.
    keycode = static_cast<u16>(evt.GetKeyCode());
    cmd = evt.ControlDown();
    alt = evt.AltDown();
    shift = evt.ShiftDown();
}

wxString KeyAcceleratorCode::ToString() const
{
    int flags = wxACCEL_NORMAL;
    if (cmd)
        flags |= wxACCEL_CTRL;
    if (alt)
        flags |= wxACCEL_ALT;
    if (shift)
        flags |= wxACCEL_SHIFT;
    return wxAcceleratorEntry(flags, keycode).ToString();
}

CommandDictionary::CommandDictionary()
{
    set_empty_key("@@-EMPTY-@@");
    set_deleted_key("@@-DELETED-@@");
}

AcceleratorDictionary::AcceleratorDictionary()
{
    // The constructors zero val32 first, so the bits above the modifiers stay clear and no code
    // equals -1.
    set_empty_key(-1);
}

void AcceleratorDictionary::Map(const KeyAcceleratorCode& acode, const char* searchfor)
{
    const int key = static_cast<int>(acode.val32);
    const wxString keyText = acode.ToString();
    auto existing = find(key);
    if (existing != end() && existing->second)
        Console.WriteWarning(
            L"Kbd Accelerator '%s' is mapped multiple times.\n\t'Command %s' is being replaced by '%s'",
            keyText.wc_str(), wxString::FromUTF8(existing->second->Id).wc_str(),
            wxString::FromUTF8(searchfor).wc_str());

    // Stays null without an application or its dictionary, so the name then counts as unknown.
    const GlobalCommandDescriptor* result = nullptr;
    if (TavroApp* app = tavroApp())
        if (app->GlobalCommands)
        {
            auto found = app->GlobalCommands->find(searchfor);
            if (found != app->GlobalCommands->end())
                result = found->second;
        }
    if (!result)
    {
        Console.WriteWarning(L"Kbd Accelerator '%s' is mapped to unknown command '%s'", keyText.wc_str(),
                             wxString::FromUTF8(searchfor).wc_str());
        // Returning before operator[] keeps a null row out of the map.
        return;
    }
    (*this)[key] = result;
}

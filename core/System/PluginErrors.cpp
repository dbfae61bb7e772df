/*
 * Turns plug-in and savestate failures into a diagnostic text and a user text. A plug-in error
 * stores its kind as an id and its messages as formats; the kind's name goes in only when a text
 * is requested, through formatPluginMessage, so messages set after construction are treated alike.
 * Derived errors supply formats of their own, append a file name, or build the text on the spot.
 */
#include "System/PluginErrors.h"

#include "Utilities/Translation.h"

// Makes a single pass, so an inserted name is not scanned again. With the name GS, "%s: 100%%"
// becomes "GS: 100%", while "%d" stays "%d".
wxString formatPluginMessage(const wxString& format, u32 id)
{
    const wxString name = wxString::FromUTF8(pluginShortName(id));
    wxString text;
    text.reserve(format.length() + name.length());
    for (size_t i = 0; i < format.length(); ++i)
    {
        const wxUniChar c = format[i];
        // Past the end a zero stands in, so a lone "%" at the end matches neither pair and is
        // copied.
        const wxUniChar next = i + 1 < format.length() ? format[i + 1] : wxUniChar(0);
        if (c == L'%' && next == L's')
        {
            text += name;
            ++i;
        }
        else if (c == L'%' && next == L'%')
        {
            text += L'%';
            ++i;
        }
        else
            text += c;
    }
    return text;
}

namespace Exception
{
PluginError::PluginError(PluginsEnum pid) : PluginId(pid)
{
    m_message_diag = L"Generic plugin error!";
}

wxString PluginError::DiagnosticText() const
{
    return formatPluginMessage(m_message_diag, PluginId);
}

wxString PluginError::UserText() const
{
    // An error that has only a diagnostic message shows that one to the user too.
    return formatPluginMessage(m_message_user.IsEmpty() ? m_message_diag : m_message_user, PluginId);
}

PluginLoadError::PluginLoadError(PluginsEnum pid) : PluginError(pid) {}

PluginLoadError& PluginLoadError::SetStreamName(const wxString& name)
{
    StreamName = name;
    return *this;
}

PluginLoadError& PluginLoadError::SetStreamName(const char* name)
{
    StreamName = wxString::FromUTF8(name);
    return *this;
}

wxString PluginLoadError::DiagnosticText() const
{
    // The file name is added after the formatting, so a "%s" inside a path survives.
    return PluginError::DiagnosticText() + L"\n\n" + StreamName;
}

wxString PluginLoadError::UserText() const
{
    return PluginError::UserText() + L"\n\n" + StreamName;
}

PluginInitError::PluginInitError(PluginsEnum pid) : PluginError(pid)
{
    m_message_diag = L"%s plugin initialization failed!";
    m_message_user = GetTranslation(
        L"%s plugin failed to initialize.  Your system may have insufficient memory or resources needed.");
}

PluginOpenError::PluginOpenError(PluginsEnum pid) : PluginError(pid)
{
    m_message_diag = L"%s plugin failed to open!";
    m_message_user = GetTranslation(L"%s plugin failed to open.  Your computer may have insufficient "
                                    L"resources, or incompatible hardware/drivers.");
}

wxString FreezePluginFailure::DiagnosticText() const
{
    return formatPluginMessage(L"%s plugin returned an error while saving the state.\n\n", PluginId);
}

wxString FreezePluginFailure::UserText() const
{
    return m_message_user;
}

wxString SaveStateLoadError::DiagnosticText() const
{
    return L"Savestate is corrupt or incomplete!\n" + PathPart(false);
}

wxString SaveStateLoadError::UserText() const
{
    return wxString(GetTranslation(
               L"The savestate cannot be loaded, as it appears to be corrupt or incomplete.")) +
           L"\n" + PathPart(true);
}

wxString ThawPluginFailure::DiagnosticText() const
{
    return formatPluginMessage(L"%s plugin returned an error while loading the state.\n\n", PluginId);
}

wxString ThawPluginFailure::UserText() const
{
    return m_message_user;
}
} // namespace Exception

#include "Utilities/Translation.h"

#include <wx/intl.h>

const wxChar* GetTranslation(const wxChar* text)
{
    wxLocale* locale = wxGetLocale();
    if (!locale || !text)
        return text;
    // The catalogue keeps its strings (and wx keeps the untranslated ones it hands back) for the
    // life of the locale, so the pointer outlives the call.
    return locale->GetString(text).wc_str();
}

wxString GetTranslationString(const wxChar* text)
{
    return text ? wxString(GetTranslation(text)) : wxString();
}

const wxChar* TranslateMessageKey(const wxChar* key, const wxChar* english)
{
    wxLocale* locale = wxGetLocale();
    if (!locale)
        return english;

    // The language ids 0x38 "English" and 0x3A "English (U.S.)" of wxWidgets 2.8 are these
    // symbols in 3.2, where the numbers differ.
    const int language = locale->GetLanguage();
    if (language == wxLANGUAGE_ENGLISH || language == wxLANGUAGE_ENGLISH_US)
        return english;

    const wxString& translated = locale->GetString(key);
    if (translated == key)
        return english;
    return translated.wc_str();
}

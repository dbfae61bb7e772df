#include "Utilities/Translation.h"

// Stand-in until the translation helpers land: every text is its own translation.

const wxChar* GetTranslation(const wxChar* text)
{
    return text;
}

wxString GetTranslationString(const wxChar* text)
{
    return text ? wxString(text) : wxString();
}

const wxChar* TranslateMessageKey(const wxChar*, const wxChar* english)
{
    return english;
}

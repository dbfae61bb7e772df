#pragma once

// The interface language: the GUI library's locale with the program's catalogue "tavromain", and
// the list of languages offered to the user ("zizaduzizi" gives each its own name).

#include <vector>

#include <wx/string.h>

struct LanguageChoice
{
    int Value;             // the GUI library's language number
    wxString EnglishName;
    wxString NativeName;   // empty for the system default and English
};

// Installs the language as the current locale with the main catalogue; false (with a warning)
// when the host or the catalogues cannot support it, the previous locale staying current.
bool SetLanguage(int id);
// Appends the system default, English and every language the host and the catalogues support.
void EnumerateLanguages(std::vector<LanguageChoice>& list);
// Deletes every locale SetLanguage installed (at exit).
void releaseLanguages();

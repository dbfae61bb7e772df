#include "AppLanguage.h"

#include <memory>

#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "Utilities/Console.h"

namespace
{
// Installed locales, oldest first; each remembers the one before it.
std::vector<std::unique_ptr<wxLocale>>& installedLocales()
{
    static std::vector<std::unique_ptr<wxLocale>> locales;
    return locales;
}

// The library's record of the language when the host has its locale. Windows checked a locale
// identifier built from the record; wxWidgets 3.2 asks the host through wxLocale::IsAvailable.
const wxLanguageInfo* hostLanguage(int id)
{
    const wxLanguageInfo* info = id >= 0 ? wxLocale::GetLanguageInfo(id) : nullptr;
    if (!info || !wxLocale::IsAvailable(id))
        return nullptr;
    return info;
}

// The program's texts are English: English, and the system default of a host whose system language
// is unknown (the bare C locale), need no host locale. wxWidgets 3.2 numbers its languages
// differently from 2.8 (English is 175, not 56) and asks the host for the locale, which a fresh
// system may not have; refusing these would warn on every start for the language already shown.
bool isBuiltInLanguage(int id)
{
    const auto english = [](int lang) { return lang == wxLANGUAGE_ENGLISH || lang == wxLANGUAGE_ENGLISH_US; };
    if (id != wxLANGUAGE_DEFAULT)
        return english(id);
    const int system = wxLocale::GetSystemLanguage();
    return system == wxLANGUAGE_UNKNOWN || english(system);
}
} // namespace

bool SetLanguage(int id)
{
    const wxLanguageInfo* info = hostLanguage(id);
    if (!info && isBuiltInLanguage(id))
        return true;
    if (!info)
    {
        Console.WriteWarning(L"Invalid Language Identifier (wxID=%d).", id);
        return false;
    }
    auto locale = std::make_unique<wxLocale>(id, wxLOCALE_DONT_LOAD_DEFAULT);
    if (!locale->IsOk())
    {
        Console.WriteWarning(L"SetLanguage: '%s' [%s] is not supported by the operating system",
                             info->Description.wc_str(), locale->GetCanonicalName().wc_str());
        return false;
    }
    if (id != wxLANGUAGE_ENGLISH && id != wxLANGUAGE_ENGLISH_US &&
        !locale->AddCatalog(L"tavromain", wxLANGUAGE_ENGLISH_US, wxString()))
    {
        Console.WriteWarning(L"SetLanguage is not implemented yet, using English.");
        return false;
    }
    installedLocales().push_back(std::move(locale));
    return true;
}

void EnumerateLanguages(std::vector<LanguageChoice>& list)
{
    wxLogNull quiet;
    wxString system = L" System Default";
    const int systemLanguage = wxLocale::GetSystemLanguage();
    if (systemLanguage != wxLANGUAGE_UNKNOWN)
        if (const wxLanguageInfo* info = wxLocale::GetLanguageInfo(systemLanguage))
            system += L"  [" + info->Description + L"]";
    list.push_back({wxLANGUAGE_DEFAULT, system, wxEmptyString});

    // A locale loads the identification catalogue only when a catalogue exists for its name or for
    // its language without the region (de for de_AT). Asking the host for a locale is slow, so only
    // the languages of the catalogues found are probed.
    const wxArrayString catalogues = wxFileTranslationsLoader().GetAvailableTranslations(L"zizaduzizi");
    const auto hasCatalogue = [&catalogues](int id)
    {
        const wxLanguageInfo* info = wxLocale::GetLanguageInfo(id);
        if (!info)
            return false;
        const wxString& name = info->CanonicalName;
        return catalogues.Index(name) != wxNOT_FOUND ||
               catalogues.Index(name.BeforeFirst(L'_')) != wxNOT_FOUND;
    };

    // wxWidgets 3.2 numbers its languages differently from 2.8 (which ended at 229): every number
    // of its enumeration is tried, by the library's symbols.
    for (int id = wxLANGUAGE_ABKHAZIAN; id < wxLANGUAGE_USER_DEFINED; ++id)
    {
        if (id == wxLANGUAGE_ENGLISH)
        {
            list.push_back({id, wxLocale::GetLanguageName(id), wxEmptyString});
            continue;
        }
        if (id == wxLANGUAGE_ENGLISH_US || !hasCatalogue(id))
            continue;
        const wxLanguageInfo* info = hostLanguage(id);
        if (!info)
            continue;
        wxLocale probe(id, wxLOCALE_DONT_LOAD_DEFAULT);
        if (probe.IsOk() && probe.AddCatalog(L"zizaduzizi"))
            list.push_back({id, info->Description, probe.GetString(L"NativeName", L"zizaduzizi")});
    }
}

void releaseLanguages()
{
    auto& locales = installedLocales();
    // Newest first, so each restores the one before it.
    while (!locales.empty())
        locales.pop_back();
}

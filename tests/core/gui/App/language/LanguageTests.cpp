// The interface language, against locales made for the test (LOCPATH) and the program's compiled
// catalogues: German has both, French only the host locale.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/intl.h>

#include "App/AppLanguage.h"
#include "core/gui/GuiTestHarness.h"
#include "Utilities/Translation.h"

namespace
{
class LanguageTest : public ::testing::Test
{
protected:
    GuiTest::ConsoleRecorder console;

    void SetUp() override { wxLocale::AddCatalogLookupPathPrefix(TAVRO_LOCALE_DIR); }
    void TearDown() override { releaseLanguages(); }
    wxString consoleText() const { return console.Text(); }
};
} // namespace

TEST_F(LanguageTest, EnglishNeedsNoCatalogue)
{
    EXPECT_TRUE(SetLanguage(wxLANGUAGE_ENGLISH)) << consoleText();
    EXPECT_TRUE(SetLanguage(wxLANGUAGE_ENGLISH_US)) << consoleText();
    EXPECT_EQ(GetTranslationString(L"&Log"), L"&Log");
}

// A fresh host: no locales beyond the C one and no language in the environment. The program's own
// English is what both the system default and English mean there, without a warning.
TEST_F(LanguageTest, OnAHostWithoutLocalesTheDefaultAndEnglishNeedNone)
{
    struct EnvScope
    {
        std::vector<std::pair<const char*, std::optional<std::string>>> saved;
        void set(const char* name, const char* value)
        {
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            value ? setenv(name, value, 1) : unsetenv(name);
        }
        ~EnvScope()
        {
            for (const auto& [name, value] : saved)
                value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        }
    } env;
    env.set("LOCPATH", "/nonexistent");
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.set(name, nullptr);
    env.set("LANG", "C");

    EXPECT_TRUE(SetLanguage(wxLANGUAGE_DEFAULT)) << consoleText();
    EXPECT_TRUE(SetLanguage(wxLANGUAGE_ENGLISH)) << consoleText();
    EXPECT_FALSE(consoleText().Contains(L"Invalid Language Identifier")) << consoleText();
    EXPECT_EQ(GetTranslationString(L"&Log"), L"&Log");
    // Other languages still need their locale.
    EXPECT_FALSE(SetLanguage(wxLANGUAGE_GERMAN));
}

TEST_F(LanguageTest, ASwitchLoadsTheLanguagesCatalogue)
{
    ASSERT_TRUE(SetLanguage(wxLANGUAGE_GERMAN)) << consoleText();
    EXPECT_EQ(GetTranslationString(L"&Log"), L"&Protokoll");
    EXPECT_EQ(GetTranslationString(L"TAVRO Message"), L"TAVRO-Meldung");
    EXPECT_EQ(GetTranslationString(L"untranslated"), L"untranslated");
}

TEST_F(LanguageTest, RefusalsLeaveThePreviousLocale)
{
    ASSERT_TRUE(SetLanguage(wxLANGUAGE_GERMAN));
    EXPECT_FALSE(SetLanguage(wxLANGUAGE_FRENCH));
    EXPECT_TRUE(consoleText().Contains(L"SetLanguage is not implemented yet, using English."))
        << consoleText();
    EXPECT_EQ(GetTranslationString(L"&Log"), L"&Protokoll");

    console.Clear();
    EXPECT_FALSE(SetLanguage(-1));
    EXPECT_TRUE(consoleText().Contains(L"Invalid Language Identifier (wxID=-1).")) << consoleText();
    // A language the host has no locale for.
    EXPECT_FALSE(SetLanguage(wxLANGUAGE_JAPANESE));
    EXPECT_EQ(GetTranslationString(L"&Log"), L"&Protokoll");
}

TEST_F(LanguageTest, TheListStartsWithTheSystemDefaultAndOffersEnglishOnce)
{
    std::vector<LanguageChoice> list;
    EnumerateLanguages(list);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].Value, wxLANGUAGE_DEFAULT);
    const int system = wxLocale::GetSystemLanguage();
    if (system == wxLANGUAGE_UNKNOWN)
        EXPECT_EQ(list[0].EnglishName, L" System Default");
    else
        EXPECT_EQ(list[0].EnglishName, L" System Default  [" + wxLocale::GetLanguageName(system) + L"]");
    int english = 0;
    const LanguageChoice* german = nullptr;
    bool austrian = false;
    for (const LanguageChoice& choice : list)
    {
        english += choice.Value == wxLANGUAGE_ENGLISH;
        EXPECT_NE(choice.Value, wxLANGUAGE_ENGLISH_US);
        EXPECT_NE(choice.Value, wxLANGUAGE_FRENCH); // no identification catalogue
        if (choice.Value == wxLANGUAGE_GERMAN)
            german = &choice;
        // A region without a catalogue of its own loads its language's.
        austrian |= choice.Value == wxLANGUAGE_GERMAN_AUSTRIAN;
    }
    EXPECT_EQ(english, 1);
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(german->NativeName, L"Deutsch");
    EXPECT_TRUE(austrian);
}

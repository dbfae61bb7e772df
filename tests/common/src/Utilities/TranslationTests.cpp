/*
 * Checks the translation lookups against a small gettext catalogue that the suite builds itself:
 * the setup writes the .po text, compiles it with msgfmt into one folder per language and
 * registers the parent folder with wxWidgets. The tests that need a language create a wxLocale
 * through makeLocale and compare what the lookup functions return. That locale object must stay
 * alive during the lookups, because destroying it puts back the previous locale, here none.
 */
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "Utilities/Translation.h"
#include "WxTestSupport.h"

namespace
{
// One catalogue, compiled by gettext's msgfmt, installed for English (U.K.) and plain English.
const char CataloguePo[] = R"(msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgid "Hello"
msgstr "Hullo"

msgid ".Error:Sample"
msgstr "Catalogue text of the sample error."

msgid ".Error:Same"
msgstr ".Error:Same"
)";

const wchar_t SampleEnglish[] = L"English text of the sample error.";

class TranslationTest : public ::testing::Test
{
protected:
    // Static because the suite-level setup and teardown are static; the catalogues are compiled
    // once and shared by the tests.
    static std::unique_ptr<TempFolder> s_catalogues;

    // Catalogues are found through wxStandardPaths, which wants an application object.
    static void SetUpTestSuite()
    {
        wxInitialize();
        s_catalogues = std::make_unique<TempFolder>();
        const wxString po = *s_catalogues / L"tavromain.po";
        ASSERT_TRUE(writeTextFile(po, CataloguePo));
        for (const wchar_t* lang : {L"en_GB", L"en"})
        {
            // wxWidgets searches prefix/language/LC_MESSAGES/domain.mo, so the folder layout and
            // the file name tavromain.mo are fixed by the lookup.
            const wxString dir = *s_catalogues / lang + L"/LC_MESSAGES";
            ASSERT_TRUE(wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
            const wxString cmd = L"msgfmt -o '" + dir + L"/tavromain.mo' '" + po + L"'";
            // A non-zero status covers a missing msgfmt as well as a catalogue it rejects.
            ASSERT_EQ(std::system(cmd.utf8_str()), 0) << cmd;
        }
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(s_catalogues->Path());
    }
    static void TearDownTestSuite()
    {
        // The folder goes first, because its destructor removes it through wxFileName and should
        // run while wxWidgets is still initialised.
        s_catalogues.reset();
        wxUninitialize();
    }

    WxAssertsFail m_asserts;

    // The host may lack the C library locale of the language: wx then still installs the locale
    // object and its catalogues, which is all the lookups read.
    static std::unique_ptr<wxLocale> makeLocale(wxLanguage language)
    {
        auto locale = std::make_unique<wxLocale>();
        // Init may log an error when the host lacks the C locale; this silences logging until the
        // function returns. Init's result is ignored for the same reason.
        wxLogNull quiet;
        locale->Init(language, wxLOCALE_DONT_LOAD_DEFAULT);
        EXPECT_TRUE(locale->AddCatalog(L"tavromain"));
        return locale;
    }
};

std::unique_ptr<TempFolder> TranslationTest::s_catalogues;

TEST_F(TranslationTest, WithoutALocaleEveryTextIsItsOwn)
{
    // Holds only if no other test leaves a wxLocale alive.
    ASSERT_EQ(wxGetLocale(), nullptr);
    const wxChar* text = L"Hello";
    // Compares pointers, so the lookup must hand back the very same string and not just equal
    // text.
    EXPECT_EQ(GetTranslation(text), text);
    EXPECT_STREQ(TranslateMessageKey(L".Error:Sample", SampleEnglish), SampleEnglish);
    EXPECT_EQ(GetTranslationString(text), L"Hello");
    EXPECT_EQ(GetTranslationString(nullptr), L"");
}

TEST_F(TranslationTest, LooksUpTheLocalesCatalogue)
{
    auto locale = makeLocale(wxLANGUAGE_ENGLISH_UK);
    EXPECT_STREQ(GetTranslation(L"Hello"), L"Hullo");
    EXPECT_EQ(GetTranslationString(L"Hello"), L"Hullo");
    EXPECT_STREQ(GetTranslation(L"Not in the catalogue"), L"Not in the catalogue");
}

struct MessageKeyCase
{
    wxLanguage language;
    const wchar_t* key;
    const wchar_t* expected;
};

TEST_F(TranslationTest, MessageKeysUseTheCatalogueOnlyOutsideEnglish)
{
    const MessageKeyCase cases[] = {
        {wxLANGUAGE_ENGLISH_UK, L".Error:Sample", L"Catalogue text of the sample error."},
        {wxLANGUAGE_ENGLISH_UK, L".Error:Missing", SampleEnglish},
        {wxLANGUAGE_ENGLISH_UK, L".Error:Same", SampleEnglish}, // an entry equal to its key
        // The catalogue holds the key here too; plain English still shows the English text.
        {wxLANGUAGE_ENGLISH, L".Error:Sample", SampleEnglish},
        {wxLANGUAGE_ENGLISH_US, L".Error:Sample", SampleEnglish},
    };
    for (const MessageKeyCase& c : cases)
    {
        // Destroyed at the end of each pass, so no case sees the locale of the one before.
        auto locale = makeLocale(c.language);
        EXPECT_STREQ(TranslateMessageKey(c.key, SampleEnglish), c.expected)
            << wxLocale::GetLanguageName(c.language).utf8_str() << " " << c.key;
    }

    auto english = makeLocale(wxLANGUAGE_ENGLISH);
    EXPECT_STREQ(GetTranslation(L".Error:Sample"), L"Catalogue text of the sample error.")
        << "the catalogue is loaded; only the language rule keeps it out";
}
} // namespace

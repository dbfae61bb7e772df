#pragma once

#include "Utilities/Types.h"

// Every user-visible text passes through these lookups. They read the current wxLocale, which the
// application installs at start-up before other threads run; without one no text is translated.

// The current locale's translation of the text (default catalogue domain), or the text itself.
const wxChar* GetTranslation(const wxChar* text);
// The same as a string; empty for null.
wxString GetTranslationString(const wxChar* text);
// Long texts looked up by a short key beginning with "." (".Error:VirtualMemoryMap"): the
// catalogue's entry for the key under a language other than English or English (U.S.), otherwise
// the English text.
const wxChar* TranslateMessageKey(const wxChar* key, const wxChar* english);

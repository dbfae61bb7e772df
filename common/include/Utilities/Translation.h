#pragma once

#include "Utilities/Types.h"

// Stand-in until the translation helpers land: no catalogue is consulted yet.

// The current locale's translation of the text, or the text itself.
const wxChar* GetTranslation(const wxChar* text);
// The same as a string; empty for null.
wxString GetTranslationString(const wxChar* text);
// Long texts looked up by a short key beginning with "."; gives the English text when there is no
// translation of the key.
const wxChar* TranslateMessageKey(const wxChar* key, const wxChar* english);

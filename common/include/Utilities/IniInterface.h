#pragma once

#include <wx/config.h>
#include <wx/gdicmn.h>

#include "Utilities/FixedInt.h"
#include "Utilities/Path.h"

// The entry operations, declared once for the interface ("= 0") and both directions ("override").
// For bit-fields, which cannot be bound to a reference, EntryBitBool and EntryBitfield take the
// value and return it: the reader the stored value (or the default), the writer the given one after
// storing it. EnumEntry stores by name: names is a null-terminated list, defvalue an index into it.
#define TAVRO_INI_ENTRIES(tail)                                                                              \
    virtual void Entry(const wxString& var, wxRect& value, const wxRect& defvalue = wxRect()) tail;          \
    virtual void Entry(const wxString& var, wxSize& value, const wxSize& defvalue = wxDefaultSize) tail;     \
    virtual void Entry(const wxString& var, wxPoint& value, const wxPoint& defvalue = wxDefaultPosition)     \
        tail;                                                                                                \
    virtual void Entry(const wxString& var, FixedInt& value, const FixedInt& defvalue = FixedInt()) tail;    \
    virtual void Entry(const wxString& var, bool& value, bool defvalue = false) tail;                        \
    virtual void Entry(const wxString& var, int& value, int defvalue = 0) tail;                              \
    virtual void Entry(const wxString& var, unsigned int& value, unsigned int defvalue = 0) tail;            \
    virtual void Entry(const wxString& var, wxFileName& value, const wxFileName& defvalue = wxFileName())    \
        tail;                                                                                                \
    virtual void Entry(const wxString& var, wxDirName& value, const wxDirName& defvalue = wxDirName()) tail; \
    virtual void Entry(const wxString& var, wxString& value, const wxString& defvalue = wxEmptyString) tail; \
    virtual bool EntryBitBool(const wxString& var, bool value, bool defvalue = false) tail;                  \
    virtual unsigned EntryBitfield(const wxString& var, unsigned value, unsigned defvalue = 0) tail;         \
    virtual void EnumEntry(const wxString& var, int& value, const wxChar* const* names, int defvalue = 0)    \
        tail;

// Every settings record is described once, in one load-or-save routine that names each setting
// with its key, its field and the field of a default record; an IniReader runs it to fill the
// fields, an IniWriter to store them. Text forms: booleans "enabled"/"disabled" (reading also
// takes "1"), geometry as comma-separated decimals, enumerations by name. Reading never fails: a
// missing key or a text that does not parse gives the default.
//
// The configuration object is not owned and may be null: then the reader gives every field its
// default and the writer writes nothing. Destroying the access flushes the object, so a save has
// reached the file when its writer goes out of scope. One thread at a time; no lock.
class IniAccess
{
protected:
    wxConfigBase* m_Config;

    explicit IniAccess(wxConfigBase* config) : m_Config(config) {}

public:
    virtual ~IniAccess();
    IniAccess(const IniAccess&) = delete;
    IniAccess& operator=(const IniAccess&) = delete;

    wxConfigBase* GetConfig() const { return m_Config; }

    virtual bool IsLoading() const = 0;

    // One entry per kind of field, in this order.
    TAVRO_INI_ENTRIES(= 0)

    // The same for a field of an enumeration type whose values index the names.
    template <typename T>
    void EnumEntry(const wxString& var, T& value, const wxChar* const* names, T defvalue)
    {
        int index = int(value);
        EnumEntry(var, index, names, int(defvalue));
        value = T(index);
    }
};

// Fills fields from the configuration object. Without an argument it works on the application's
// global configuration object (wxConfigBase::Get, never created here).
class IniReader : public IniAccess
{
public:
    IniReader();
    explicit IniReader(wxConfigBase* config);
    explicit IniReader(wxConfigBase& config) : IniReader(&config) {}

    bool IsLoading() const override { return true; }

    using IniAccess::EnumEntry;

    TAVRO_INI_ENTRIES(override)
};

// Stores the current field values; the defaults are not used, except as the name an illegal
// enumeration value is replaced with.
class IniWriter : public IniAccess
{
public:
    IniWriter();
    explicit IniWriter(wxConfigBase* config);
    explicit IniWriter(wxConfigBase& config) : IniWriter(&config) {}

    bool IsLoading() const override { return false; }

    using IniAccess::EnumEntry;

    TAVRO_INI_ENTRIES(override)
};

// Enters one group level (a name without "/") for the life of the scope, nested inside the
// current group. Scopes end in reverse order of creation.
class IniGroupScope
{
protected:
    IniAccess& m_ini;

public:
    IniGroupScope(IniAccess& ini, const wxString& group);
    virtual ~IniGroupScope();
    IniGroupScope(const IniGroupScope&) = delete;
    IniGroupScope& operator=(const IniGroupScope&) = delete;
};

#pragma once

// Failures of the plug-in layer. The messages of the plug-in errors are formats: each "%s" in them
// receives the short name of the error's kind when the text is produced.

#include "System/PluginTypes.h"
#include "Utilities/Exceptions.h"

namespace Exception
{
class PluginError : public RuntimeError
{
    TAVRO_EXCEPTION_CLASS(PluginError)

    PluginsEnum PluginId;

    explicit PluginError(PluginsEnum pid = PluginId_Count);

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class PluginLoadError : public PluginError
{
    TAVRO_EXCEPTION_CLASS(PluginLoadError)

    wxString StreamName; // the library's file

    explicit PluginLoadError(PluginsEnum pid);

    PluginLoadError& SetStreamName(const wxString& name);
    PluginLoadError& SetStreamName(const char* name);

    // The formatted message, a blank line and the file name.
    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class PluginInitError : public PluginError
{
    TAVRO_EXCEPTION_CLASS(PluginInitError)

    explicit PluginInitError(PluginsEnum pid);
};

class PluginOpenError : public PluginError
{
    TAVRO_EXCEPTION_CLASS(PluginOpenError)

    explicit PluginOpenError(PluginsEnum pid);
};

class FreezePluginFailure : public PluginError
{
    TAVRO_EXCEPTION_CLASS(FreezePluginFailure)

    explicit FreezePluginFailure(PluginsEnum pid) : PluginError(pid) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class SaveStateLoadError : public BadStream
{
    TAVRO_EXCEPTION_CLASS(SaveStateLoadError)

    explicit SaveStateLoadError(const wxString& streamName = wxEmptyString) : BadStream(streamName) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};

class ThawPluginFailure : public SaveStateLoadError
{
    TAVRO_EXCEPTION_CLASS(ThawPluginFailure)

    PluginsEnum PluginId;

    explicit ThawPluginFailure(PluginsEnum pid) : PluginId(pid) {}

    wxString DiagnosticText() const override;
    wxString UserText() const override;
};
} // namespace Exception

// The message with every "%s" replaced by the kind's short name and "%%" by "%". Other sequences
// stay as they are, so a stored text can never make the formatting read arguments it lacks.
wxString formatPluginMessage(const wxString& format, u32 id);

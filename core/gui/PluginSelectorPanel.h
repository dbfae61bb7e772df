#pragma once

// The "Plugins" page: one library per plug-in type, chosen from what the plug-ins folder holds.

#include "SettingsPanels.h"

class PluginSelectorPanel : public SelectorPanelBase
{
public:
    explicit PluginSelectorPanel(wxWindow* parent);
    ~PluginSelectorPanel() override;

    void Apply() override;
    void LoadFromSettings() override;
    void RebuildList() override;
    bool EnumerateFolder() override;
};

#include <wx/statline.h>

#include "App/AppConfig.h"
#include "CoreSettingsPanels.h"
#include "System/TraceLog.h"
#include "Utilities/IniInterface.h"

using namespace Panels;

namespace
{
// The page's order: the SIF source, then each processor's sources by group as the page shows them.
BaseLogSource* const traceSourceTable[TraceLogSourceCount] = {
    &logSourceSIF,
    &eeTraceSources[EeTrace_Bios],
    &eeTraceSources[EeTrace_Memory],
    &eeTraceSources[EeTrace_R5900],
    &eeTraceSources[EeTrace_COP0],
    &eeTraceSources[EeTrace_FPU],
    &eeTraceSources[EeTrace_VUmacro],
    &eeTraceSources[EeTrace_Cache],
    &eeTraceSources[EeTrace_HwRegs],
    &eeTraceSources[EeTrace_UnknownRegs],
    &eeTraceSources[EeTrace_DmaRegs],
    &eeTraceSources[EeTrace_IPU],
    &eeTraceSources[EeTrace_GIFtags],
    &eeTraceSources[EeTrace_VIFcodes],
    &eeTraceSources[EeTrace_DmaCtrl],
    &eeTraceSources[EeTrace_Counters],
    &eeTraceSources[EeTrace_MFIFO],
    &eeTraceSources[EeTrace_VIF],
    &eeTraceSources[EeTrace_GIF],
    &iopTraceSources[IopTrace_Bios],
    &iopTraceSources[IopTrace_Memorycards],
    &iopTraceSources[IopTrace_Pad],
    &iopTraceSources[IopTrace_R3000A],
    &iopTraceSources[IopTrace_COP2],
    &iopTraceSources[IopTrace_Memory],
    &iopTraceSources[IopTrace_HwRegs],
    &iopTraceSources[IopTrace_UnknownRegs],
    &iopTraceSources[IopTrace_DmaRegs],
    &iopTraceSources[IopTrace_DmaCtrl],
    &iopTraceSources[IopTrace_Counters],
    &iopTraceSources[IopTrace_CDVD],
};

constexpr u32 groupBit(TraceGroup group)
{
    return 1u << group;
}

void setBit(u32& bits, TraceGroup group, bool on)
{
    bits = on ? bits | groupBit(group) : bits & ~groupBit(group);
}

TraceLogConfig& traceConfig()
{
    return appConfig->EmuOptions.Trace;
}
} // namespace

BaseLogSource* TraceLogSourceAt(size_t index)
{
    return index < TraceLogSourceCount ? traceSourceTable[index] : nullptr;
}

void TraceLogSources_LoadSave(IniAccess& ini)
{
    IniGroupScope scope(ini, L"TraceLogSources");
    for (BaseLogSource* source : traceSourceTable)
        ini.Entry(source->GetCategory() + L"." + source->GetShortName(), source->Enabled, false);
}

// --------------------------------------------------------------------------------------
//  CpuLogGroupPanel
// --------------------------------------------------------------------------------------

CpuLogGroupPanel::CpuLogGroupPanel(wxWindow* parent, const wxString& title, int minimumWidth)
    : CheckableGroupBox(parent, title)
{
    m_general = new wxStaticBoxSizer(wxVERTICAL, this, L"General");
    m_disasm = new CheckableGroupBox(this, L"Disasm");
    m_registers = new CheckableGroupBox(this, L"Registers");
    m_events = new CheckableGroupBox(this, L"Events");
    // The boxes' minimum widths are floors, not caps: their source names must fit.
    for (wxWindow* box : std::initializer_list<wxWindow*>{this, m_disasm, m_registers, m_events})
        box->SetMinSize(wxDefaultSize);
    GetSizer()->Add(minimumWidth, 0);

    auto* grid = new wxFlexGridSizer(2, 5, 0);
    grid->AddGrowableCol(0);
    grid->AddGrowableCol(1);
    const wxSizerFlags cell = wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 2);
    grid->Add(m_general, cell);
    grid->Add(m_registers, cell);
    grid->Add(m_events, cell);
    grid->Add(m_disasm, cell);

    m_frame->AddSpacer(4);
    m_frame->Add(grid, wxSizerFlags().Expand());
    SetChildrenEnabled(true);
}

wxSizer* CpuLogGroupPanel::GetGeneralSizer()
{
    return m_general;
}

CheckableGroupBox* CpuLogGroupPanel::GetSubGroupBox(const wxString& name)
{
    if (name == L"Disasm")
        return m_disasm;
    if (name == L"Registers")
        return m_registers;
    if (name == L"Events")
        return m_events;
    return nullptr;
}

void CpuLogGroupPanel::LoadFromMask(const TraceFilters& mask)
{
    SetChildrenEnabled((mask.bitset & groupBit(TraceGroup_Main)) != 0);
    m_disasm->SetChildrenEnabled((mask.bitset & groupBit(TraceGroup_Disasm)) != 0);
    m_events->SetChildrenEnabled((mask.bitset & groupBit(TraceGroup_Events)) != 0);
    m_registers->SetChildrenEnabled((mask.bitset & groupBit(TraceGroup_Registers)) != 0);
}

void CpuLogGroupPanel::StoreToMask(TraceFilters& mask) const
{
    setBit(mask.bitset, TraceGroup_Main, m_checkbox->GetValue());
    setBit(mask.bitset, TraceGroup_Disasm, m_disasm->GetCheckBox().GetValue());
    setBit(mask.bitset, TraceGroup_Registers, m_registers->GetCheckBox().GetValue());
    setBit(mask.bitset, TraceGroup_Events, m_events->GetCheckBox().GetValue());
}

// --------------------------------------------------------------------------------------
//  TraceLogsPanel
// --------------------------------------------------------------------------------------

TraceLogsPanel::TraceLogsPanel(wxWindow* parent)
    : ApplicableSettingsPanel(parent, wxVERTICAL), m_checks(new pxDescribedCheck*[TraceLogSourceCount])
{
    auto* misc = new wxStaticBoxSizer(wxHORIZONTAL, this, L"Misc");
    m_eeSection = new CpuLogGroupPanel(this, L"EE Logs", 300);
    m_iopSection = new CpuLogGroupPanel(this, L"IOP Logs", 280);

    for (size_t i = 0; i < TraceLogSourceCount; ++i)
    {
        const BaseLogSource& source = *traceSourceTable[i];
        const wxString category = source.GetCategory();
        const wxString groupName = category.BeforeFirst(L'.');
        const wxString subName = category.Find(L'.') == wxNOT_FOUND ? wxString() : category.AfterFirst(L'.');

        CpuLogGroupPanel* group = groupName == L"EE"    ? m_eeSection
                                  : groupName == L"IOP" ? m_iopSection
                                                        : nullptr;
        wxWindow* parentWindow = this;
        wxSizer* container = misc;
        if (group)
        {
            if (CheckableGroupBox* sub = group->GetSubGroupBox(subName))
            {
                parentWindow = sub;
                container = &sub->GetFrame();
            }
            else
            {
                parentWindow = group;
                container = group->GetGeneralSizer();
            }
        }
        m_checks[i] = new pxDescribedCheck(parentWindow, source.GetName());
        container->Add(m_checks[i], wxSizerFlags().Expand());
        if (source.HasDescription())
            m_checks[i]->SetToolTip(source.GetDescription());
    }

    m_masterEnabler = new pxDescribedCheck(
        this, _("Enable Trace Logging"),
        _("Trace logs are all written to emulog.txt.  Toggle trace logging at any time using F10."));
    m_masterEnabler->SetToolTip(
        _("Warning: Enabling trace logs is typically very slow, and is a leading cause of "
          "'What happened to my FPS?' problems. :)"));

    auto* groups = new wxFlexGridSizer(2, 0, 0);
    groups->Add(m_eeSection, wxSizerFlags().Expand().Border(wxALL, 4));
    groups->Add(m_iopSection, wxSizerFlags().Expand().Border(wxALL, 4));

    wxSizer& sizer = *GetSizer();
    sizer.Add(m_masterEnabler, wxSizerFlags().Expand().Border(wxALL, 4));
    sizer.Add(new wxStaticLine(this), wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 20));
    sizer.AddSpacer(5);
    sizer.Add(groups, wxSizerFlags().Expand());
    sizer.Add(misc, wxSizerFlags().Border(wxALL, 4));

    Bind(wxEVT_CHECKBOX, &TraceLogsPanel::OnCheckBoxClicked, this);
}

void TraceLogsPanel::SetGroupsEnabled()
{
    const bool enabled = m_masterEnabler->GetValue();
    m_eeSection->Enable(enabled);
    m_iopSection->Enable(enabled);
}

void TraceLogsPanel::OnCheckBoxClicked(wxCommandEvent& evt)
{
    evt.Skip();
    m_changed = true;
    if (evt.GetId() == m_masterEnabler->GetId())
        SetGroupsEnabled();
}

void TraceLogsPanel::LoadFromSettings()
{
    const TraceLogConfig& trace = traceConfig();
    m_masterEnabler->SetValue(trace.Enabled);
    m_eeSection->LoadFromMask(trace.EE);
    m_iopSection->LoadFromMask(trace.IOP);
    for (size_t i = 0; i < TraceLogSourceCount; ++i)
        m_checks[i]->SetValue(traceSourceTable[i]->Enabled);
    SetGroupsEnabled();
}

void TraceLogsPanel::Apply()
{
    if (!m_changed)
        return;
    TraceLogConfig& trace = traceConfig();
    trace.Enabled = m_masterEnabler->GetValue();
    m_eeSection->StoreToMask(trace.EE);
    m_iopSection->StoreToMask(trace.IOP);
    m_changed = false;
    // The sources hold their own switches; the next save of the settings writes them.
    for (size_t i = 0; i < TraceLogSourceCount; ++i)
        traceSourceTable[i]->Enabled = m_checks[i]->GetValue();
}

#pragma once

// The differential rig with SuperVU's real code generator as the other back end. It restores the
// settings a test changes (those of VuRecSettings, the host features it reports, whether the code
// generator is built); a test sets what it needs after SetUp and reserves the unit it runs.

#include <gtest/gtest.h>

#include "FakeSuperVuEmitter.h"
#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "Utilities/PageFaultSource.h"
#include "core/x86/HostFeatureScope.h"
#include "core/x86/microVU/VuDifferentialRig.h"
#include "cpudetect.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/SuperVU/SuperVuCodeGen.h"

class SuperVuRig : public VuDifferentialRig
{
protected:
    SuperVU0Recompiler m_svu0;
    SuperVU1Recompiler m_svu1;
    VuRecSettings m_saved;
    HostFeatureScope m_features;
    bool m_savedCodeGenBuilt = svuCodeGenBuilt;

    void SetUp() override
    {
        VuDifferentialRig::SetUp();
        createPageFaultEvents();
        svuCodeGenBuilt = true;
        fakeSuperVuEmitter = {};
        fakeSuperVuEmitter.real = true;
    }
    void TearDown() override
    {
        m_svu0.Shutdown();
        m_svu1.Shutdown();
        svuCodeGenBuilt = m_savedCodeGenBuilt;
        fakeSuperVuEmitter = {};
        m_saved.restore();
        VuDifferentialRig::TearDown();
    }

    SuperVuRecompiler& svu() { return index() ? static_cast<SuperVuRecompiler&>(m_svu1) : m_svu0; }
};

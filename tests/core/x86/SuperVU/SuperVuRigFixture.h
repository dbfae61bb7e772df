#pragma once

// The differential rig with SuperVU's real code generator as the other back end. It restores the
// settings a test changes (those of VuRecSettings, the host features it reports, whether the code
// generator is built); a test sets what it needs after SetUp and reserves the unit it runs.

#include <gtest/gtest.h>

#include "FakeSuperVuEmitter.h"
#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "Utilities/PageFaultSource.h"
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
    u32 m_hostFeatures = 0;
    bool m_savedCodeGenBuilt = svuCodeGenBuilt;

    void SetUp() override
    {
        VuDifferentialRig::SetUp();
        createPageFaultEvents();
        hostCpuInfo.Identify();
        m_hostFeatures = hostCpuInfo.HostCpuFeatureBits;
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
        hostCpuInfo.HostCpuFeatureBits = m_hostFeatures;
        VuDifferentialRig::TearDown();
    }

    SuperVuRecompiler& svu() { return index() ? static_cast<SuperVuRecompiler&>(m_svu1) : m_svu0; }
};

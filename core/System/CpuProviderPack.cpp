/*
 * Reserves the CPU back ends once and afterwards only moves pointers between them. Building the
 * pack turns a failed reservation into a stored error: an error pointer for the global EE and IOP
 * recompilers, a null Provider for a vector unit. ApplyConfig reads those marks together with
 * emuConfig, and resetCpuProviders runs it before it resets whatever the four global pointers then
 * name. The pack therefore has to be built, and emuConfig filled, before the first reset.
 */
#include "System/CpuProviderPack.h"

#include <cstring>
#include <stdexcept>

#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900CpuProvider.h"
#include "System/Config.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/FastFormatString.h"
#include "VU/VuInterp.h"
#include "x86/microVU/MicroVu.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/VifUnpack.h"

CpuProviderHolder::CpuProviderHolder(std::unique_ptr<BaseVuCpuProvider> provider)
    : Provider(std::move(provider))
{
    try
    {
        Provider->Reserve();
    }
    catch (const Exception::RuntimeError& ex)
    {
        Console.WriteError(L"CPU provider error:\n\t%s", ex.DiagnosticText().wc_str());
        Provider.reset();
        // The caught object ends with this handler, so a heap copy is kept for whoever asks for
        // the error later.
        Error.reset(ex.Clone());
    }
    catch (const std::runtime_error& ex)
    {
        Console.WriteError(L"CPU provider error (STL Exception)\n\tDetails:%s", fromUTF8(ex.what()).wc_str());
        Provider.reset();
        // Wrapped so that Error has one type whichever exception arrived.
        Error = std::make_unique<Exception::RuntimeError>(ex);
    }
}

CpuProviderHolder::~CpuProviderHolder()
{
    if (!Provider)
        return;
    try
    {
        // An exception leaving a destructor would end the process, so the macro below supplies the
        // handlers for this try.
        Provider->Shutdown();
    }
    DESTRUCTOR_CATCHALL
}

CpuProviderSet::CpuProviderSet()
    : superVU0(std::make_unique<SuperVU0Recompiler>()), superVU1(std::make_unique<SuperVU1Recompiler>()),
      microVU0(std::make_unique<MicroVU0Recompiler>()), microVU1(std::make_unique<MicroVU1Recompiler>()),
      interpVU0(std::make_unique<IntVU0Provider>()), interpVU1(std::make_unique<IntVU1Provider>())
{
}

// ---------------------------------------------------------------------------------------------

// Null when the recompiler reserved; otherwise its error, logged under the header, with the
// recompiler shut down again.
template <typename Provider>
static std::unique_ptr<Exception::RuntimeError> reserveRecompiler(Provider& rec, const wchar_t* failHeader)
{
    try
    {
        rec.Reserve();
        return nullptr;
    }
    catch (const Exception::RuntimeError& ex)
    {
        std::unique_ptr<Exception::RuntimeError> error(ex.Clone());
        Console.WriteError(L"%s%s", failHeader, ex.DiagnosticText().wc_str());
        // A Reserve that threw may already hold part of its memory. CleanupMess calls Shutdown
        // again on this same recompiler later, so Shutdown has to tolerate a second call.
        rec.Shutdown();
        return error;
    }
}

SysCpuProviderPack::SysCpuProviderPack()
{
    Console.WriteLine(13, L"Reserving memory for recompilers...");
    ConsoleIndentGuard indent;

    m_vuProviders = std::make_unique<CpuProviderSet>();
    m_eeRecError = reserveRecompiler(eeRecompiler, L"EE Recompiler Reservation Failed:\n");
    m_iopRecError = reserveRecompiler(iopRecompiler, L"IOP Recompiler Reservation Failed:\n");
}

SysCpuProviderPack::~SysCpuProviderPack()
{
    // The destructor body runs before the members go, so the IOP and EE recompilers shut down
    // ahead of the vector-unit providers in m_vuProviders.
    CleanupMess();
}

void SysCpuProviderPack::CleanupMess() noexcept
{
    // Apart, so a failing IOP shutdown does not keep the EE recompiler's reserves alive.
    try
    {
        iopRecompiler.Shutdown();
    }
    DESTRUCTOR_CATCHALL
    try
    {
        eeRecompiler.Shutdown();
    }
    DESTRUCTOR_CATCHALL
}

bool SysCpuProviderPack::AnySelectedRecFailed(const RecompilerConfig& recOpts) const
{
    const CpuProviderSet& vu = *m_vuProviders;
    // Only the recompiler that would really be used counts. With EnableVU0 = 1 and UseMicroVU0 =
    // 0, a null superVU0 gives true and a null microVU0 is ignored; with EnableVU0 = 0 neither
    // matters.
    auto vuFailed =
        [](bool enable, bool useMicro, const CpuProviderHolder& micro, const CpuProviderHolder& super)
    { return enable && !(useMicro ? micro : super).Provider; };

    return (recOpts.EnableEE && m_eeRecError) || (recOpts.EnableIOP && m_iopRecError) ||
           vuFailed(recOpts.EnableVU0, recOpts.UseMicroVU0, vu.microVU0, vu.superVU0) ||
           vuFailed(recOpts.EnableVU1, recOpts.UseMicroVU1, vu.microVU1, vu.superVU1);
}

// A recompiler that failed to reserve has no provider: the interpreter stands in, whatever the
// settings say, so a null back end is never installed.
static BaseVuCpuProvider* chooseVu(bool enable, bool useMicro, const CpuProviderHolder& micro,
                                   const CpuProviderHolder& super, const CpuProviderHolder& interp)
{
    const CpuProviderHolder& rec = useMicro ? micro : super;
    return enable && rec.Provider ? rec.Provider.get() : interp.Provider.get();
}

void SysCpuProviderPack::ApplyConfig() const
{
    const RecompilerConfig& rec = emuConfig.Cpu.Recompiler;
    const CpuProviderSet& vu = *m_vuProviders;

    // Changes the pointers only. The newly chosen back end is not reset here; resetCpuProviders
    // does that afterwards.
    eeCpu = rec.EnableEE && !m_eeRecError ? &eeRecompiler : &eeInterpreter;
    iopCpu = rec.EnableIOP && !m_iopRecError ? &iopRecompiler : &iopInterpreter;
    vu0Cpu = chooseVu(rec.EnableVU0, rec.UseMicroVU0, vu.microVU0, vu.superVU0, vu.interpVU0);
    vu1Cpu = chooseVu(rec.EnableVU1, rec.UseMicroVU1, vu.microVU1, vu.superVU1, vu.interpVU1);
}

// ---------------------------------------------------------------------------------------------

void resetCpuProviders()
{
    pxAssertMsg(appCpuProviderPack, L"The CPU back ends are reset before the application built its pack.");
    const SysCpuProviderPack& pack = *appCpuProviderPack;
    pack.ApplyConfig();

    eeCpu->Reset();
    iopCpu->Reset();
    // The EE recompiler compiles COP2 macro instructions with microVU's VU0.
    const std::unique_ptr<BaseVuCpuProvider>& microVU0 = pack.GetVuProviders().microVU0.Provider;
    // This is the only reset microVU0 gets here when vu0Cpu is another back end. When vu0Cpu is
    // microVU0 itself, it is reset twice.
    if (emuConfig.Cpu.Recompiler.EnableEE && !pack.GetEeRecError() && microVU0)
        microVU0->Reset();
    vu0Cpu->Reset();
    vu1Cpu->Reset();

    for (u32 idx = 0; idx < 2; ++idx)
    {
        VifUnpackRecState& vif = nVif[idx];
        vif.idx = idx;
        vif.partialSize = 0;
        std::memset(vif.partialBuffer, 0, sizeof(vif.partialBuffer));
        nVifReset(idx);
    }
}

void growRecompilerCaches(size_t)
{
    // Multiplies before dividing, because 3 / 2 alone is 1 in integers: a reserve of 64 becomes
    // 96. Repeated calls compound, so the next one gives 144.
    eeCpu->SetCacheReserve(eeCpu->GetCacheReserve() * 3 / 2);
    eeCpu->Reset();
    for (BaseVuCpuProvider* vu : {vu0Cpu, vu1Cpu})
    {
        vu->SetCacheReserve(vu->GetCacheReserve() * 3 / 2);
        vu->Reset();
    }
    iopCpu->SetCacheReserve(iopCpu->GetCacheReserve() * 3 / 2);
    iopCpu->Reset();
}

/*
 * Runs a script on a schedule that the script sets itself, each result being the number of ticks
 * to wait before the next call. Estate::Update calls in on each of its own updates, and the guard
 * in Update turns away calls that come too early. Serialize restores the script, its state and the
 * schedule.
 */
#include "players/EstateController.h"

#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "nimbral/SimulationManager.h"
#include "players/Estate.h"
#include "vision/VisError.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EstateController, VisTypedEngineObject_cl, &g_TorvaneModule)

void EstateController::Update()
{
    const uint32_t now = Nimbral::SimulationManager::Instance().GetCurrentTick();
    if (!m_spScript || !m_bEnabled || now < m_iNextTick)
        return;
    VSmartPtr<EstateController> self(this);
    // Starts at 0, so a script that returns nothing switches its controller off.
    int result = 0;
    m_spScript->CallFunction("Update", "*>i", &result);
    // A result of 30 at tick 100 sets the next call for tick 130; ticks 101 to 129 return early.
    // Zero or less stops the calls.
    if (result > 0)
        m_iNextTick = now + static_cast<uint32_t>(result);
    else
        m_bEnabled = false;
}

void EstateController::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        m_pEstate = ar.ReadObject<Estate>();
        const VString file = ar.ReadStringBinary();
        m_bEnabled = false;
        m_iNextTick = 0;
        if (version >= 2)
        {
            // Read into locals, so a failed read leaves the controller disabled instead of half
            // set. Version 1 records lack both values and also load disabled.
            bool bEnabled = false;
            uint32_t iNextTick = 0;
            ar >> bEnabled >> iNextTick;
            if (!ar.IsFailed())
            {
                m_bEnabled = bEnabled;
                m_iNextTick = iNextTick;
            }
        }
        if (ar.IsFailed() || file.empty())
            return;
        VSmartPtr<VScriptInstance> script = Nimbral::ScriptTools::CreateScriptInstance(file.AsChar());
        if (!script)
        {
            Vision::Error.Warning(
                "VScriptComponent::Serialize : Unable to load the script '%s' of a saved object",
                file.AsChar());
            // An empty instance still reads the saved script state, so the archive moves past it.
            script = new VScriptInstance();
        }
        script->ScriptSerialize(ar);
        if (!ar.IsFailed() && script->IsAlive())
            m_spScript = script;
    }
    else
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_pEstate);
        // An empty file name stands for no script, and no script state follows it, which matches
        // the loader's early return.
        const bool named = m_spScript && !m_spScript->GetFileName().empty();
        ar.WriteStringBinary(named ? m_spScript->GetFileName() : std::string());
        ar << m_bEnabled << m_iNextTick;
        if (named)
            m_spScript->ScriptSerialize(ar);
    }
}

VArchive& operator>>(VArchive& ar, EstateController*& pController)
{
    pController = ar.ReadObject<EstateController>();
    return ar;
}
} // namespace TorvaneBase

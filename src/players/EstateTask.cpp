#include "players/EstateTask.h"

#include "framework/LibraryStartup.h"
#include "nimbral/Event.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/ScriptTools.h"
#include "players/Estate.h"
#include "scripting/ScriptEvents.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(EstateTask, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
// The framework's event message number.
constexpr int EVENT_MESSAGE = 7;
// "OnUpdate" answers this to keep the task.
constexpr int KEEP_RUNNING = 1;
// Asked for on every tick of every task: found through a kept name, not by its text each time.
const VScriptFunctionName ON_UPDATE("OnUpdate");
} // namespace

EstateTask::EstateTask(const char* szName, Estate* pEstate, const char* szScriptPath)
    : m_pEstate(pEstate), m_sName(szName ? szName : "")
{
    AddComponent(new Nimbral::EventHandlerComponent());
    Nimbral::ScriptTools::BindScriptToObject(this, szScriptPath, "OnConstruct|OnInit");
    CallScript("OnInit");
}

void EstateTask::CallScript(const char* szFunction)
{
    if (VScriptInstance* script = ScriptOf(this); script && script->HasFunction(szFunction))
        script->CallFunction(szFunction, "*");
}

bool EstateTask::Update()
{
    if (m_bPaused)
        return true;
    VSmartPtr<EstateTask> self(this);
    // A script without "OnUpdate" is not called and leaves the result at 0, as a failed call
    // does: either way the task ends. No separate look for the function first.
    if (VScriptInstance* script = ScriptOf(this))
    {
        int result = 0;
        script->CallFunction(ON_UPDATE, "*>i", &result);
        if (result == KEEP_RUNNING)
            return true;
    }
    CallScript("OnDeInit");
    return false;
}

void EstateTask::MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB)
{
    if (iID == EVENT_MESSAGE)
        DispatchScriptEvent(this, reinterpret_cast<Nimbral::Event*>(iParamA), "EstateTask",
                            MissingOnEvent_e::IGNORED);
    VisTypedEngineObject_cl::MessageFunction(iID, iParamA, iParamB);
}

void EstateTask::Serialize(VArchive& ar)
{
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        if (version <= 0 || ar.IsFailed())
            return;
        ar >> m_bPaused;
        m_pEstate = ar.ReadObject<Estate>();
        m_sName = ar.ReadStringBinary();
    }
    else
    {
        ar << ARCHIVE_VERSION << m_bPaused;
        ar.WriteObject(m_pEstate);
        ar.WriteStringBinary(m_sName);
    }
}

void EstateTask::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // Listeners are made at run time, not saved.
    if (!GetComponentOfType<Nimbral::EventHandlerComponent>())
        AddComponent(new Nimbral::EventHandlerComponent());
    CallScript("OnInit");
    CallScript("OnDeserialization");
}

VArchive& operator>>(VArchive& ar, EstateTask*& pTask)
{
    pTask = ar.ReadObject<EstateTask>();
    return ar;
}
} // namespace TorvaneBase

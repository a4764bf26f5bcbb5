/*
 * An engine object whose behaviour lives in its script: the native side calls named script
 * functions when it is created, started, stopped, loaded or destroyed, and when the game has
 * finished loading. Its lifetime, class ID and popularity are kept as numbers in a property list
 * component, which is filled before the script is bound so the script can read them from the
 * start. It listens to the game-loaded callback from construction to destruction.
 */
#include "players/Occurrence.h"

#include "framework/LibraryStartup.h"
#include "nimbral/FrameworkCallbacks.h"
#include "nimbral/PropertyListComponent.h"
#include "nimbral/ScriptTools.h"
#include "players/Estate.h"
#include "scripting/ScriptEvents.h"
#include "vision/VisError.h"

#include <cmath>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(Occurrence, VisTypedEngineObject_cl, &g_TorvaneModule)

namespace
{
const char* const LIFETIME = "m_iLifetime";
const char* const CLASS_ID = "m_iClassID";
const char* const POPULARITY = "m_iPopularity";

// Creates or replaces a number property.
bool SetNumber(Nimbral::PropertyListComponent* pList, const char* szName, float fValue)
{
    Nimbral::PropertyListComponent::Property_s value;
    value.m_eType = Nimbral::PropertyListComponent::PROPERTY_NUMBER;
    value.m_fValue = fValue;
    return pList->SetProperty(szName, value);
}
} // namespace

// Runs no script function; for a loaded object "OnInit" follows in OnDeserializationCallback.
Occurrence::Occurrence()
{
    Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
}

Occurrence::Occurrence(const char* szScriptPath, float fClassID, float fLifetime, float fPopularity,
                       Estate* pEstate)
{
    auto* list = GetComponentOfType<Nimbral::PropertyListComponent>();
    if (!list)
    {
        list = new Nimbral::PropertyListComponent();
        AddComponent(list);
    }
    bool all = SetNumber(list, LIFETIME, fLifetime);
    if (!list->HasProperty(LIFETIME))
        Vision::Error.Warning("Failed to get m_iLifetime property from Occurrence!");
    // SetNumber stands before the && so that an earlier failure does not skip setting this
    // property.
    all = SetNumber(list, CLASS_ID, fClassID) && all;
    all = SetNumber(list, POPULARITY, fPopularity) && all;
    Vision::Error.SystemMessage("DYNPROPS : %s", all ? "true" : "false");
    Nimbral::ScriptTools::BindScriptToObject(this, szScriptPath, "OnConstruct|OnInit");
    m_pEstate = pEstate;
    Nimbral::FrameworkCallbacks::OnGameLoaded.RegisterCallback(this);
    // Comes last, so "OnInit" finds the properties and the estate in place.
    CallScript("OnInit");
}

Occurrence::~Occurrence()
{
    // "OnStop" runs while the property list is still attached, so the script can read it. It is
    // called even if Start was not.
    Stop();
    if (auto* list = GetComponentOfType<Nimbral::PropertyListComponent>())
        RemoveComponent(list);
    Nimbral::FrameworkCallbacks::OnGameLoaded.DeregisterCallback(this);
}

void Occurrence::CallScript(const char* szFunction)
{
    // A missing script or function is skipped silently, so a script defines only the functions it
    // needs.
    if (VScriptInstance* script = ScriptOf(this); script && script->HasFunction(szFunction))
        script->CallFunction(szFunction, "*");
}

void Occurrence::Start()
{
    CallScript("OnStart");
}

void Occurrence::Stop()
{
    CallScript("OnStop");
}

int32_t Occurrence::GetClassID() const
{
    const auto* list = GetComponentOfType<Nimbral::PropertyListComponent>();
    // The number is stored as a float and cut toward zero: 3.9 gives 3 and -3.9 gives -3. Without
    // a property list the ID is 0.
    return list ? static_cast<int32_t>(std::trunc(list->GetFloat(CLASS_ID))) : 0;
}

void Occurrence::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // Callbacks from other senders are ignored.
    if (!pData || pData->m_pSender != &Nimbral::FrameworkCallbacks::OnGameLoaded)
        return;
    if (VScriptInstance* script = ScriptOf(this); script && script->HasFunction("DoFunction"))
        script->CallFunction("DoFunction", "*s", "OnAfterGameLoaded");
}

void Occurrence::Serialize(VArchive& ar)
{
    // The base record comes first in both directions; reading and writing must keep the same
    // order.
    VisTypedEngineObject_cl::Serialize(ar);
    if (ar.IsLoading())
    {
        int32_t version = 0;
        ar >> version;
        m_pEstate = ar.ReadObject<Estate>();
    }
    else
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_pEstate);
    }
}

void Occurrence::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // The script is told again because loading does not go through the constructor that calls
    // "OnInit".
    CallScript("OnInit");
}

VArchive& operator>>(VArchive& ar, Occurrence*& pOccurrence)
{
    pOccurrence = ar.ReadObject<Occurrence>();
    return ar;
}
} // namespace TorvaneBase

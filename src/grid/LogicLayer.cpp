/*
 * Keeps 16 bits per cell and lets a script follow their changes. Init sets up the cells and then
 * binds the script, UpdateScript passes changed rectangles on to it, and the deserialization
 * callback attaches it again after a load. The layer also works without a script, since calls into
 * it first check that the instance and the function exist.
 */
#include "grid/LogicLayer.h"

#include "framework/LibraryStartup.h"
#include "nimbral/ScriptTools.h"
#include "vision/VArchive.h"
#include "vision/VScriptResourceManager.h"

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(LogicLayer, Layer, &g_TorvaneModule)

LogicLayer::LogicLayer() = default;

LogicLayer::~LogicLayer() = default;

void LogicLayer::Init()
{
    if (IsInitialized())
        return;
    LayerTemplate::Init();
    Nimbral::ScriptTools::BindScriptToObject(this, SCRIPT_FILE, SCRIPT_EVENTS);
}

const char* LogicLayer::GetName() const
{
    return "Logic";
}

VColorRef LogicLayer::GetDebugColor(int64_t iValue) const
{
    const uint16_t bits = static_cast<uint16_t>(iValue & 0xFFFF);
    // With mask 4, a cell holding 6 is drawn and a cell holding 3 is transparent. The test for -1
    // comes first because a plain mask of 0xFFFF would hide the cells that hold 0.
    if (m_iDebugOverlayMask != -1 && (static_cast<uint16_t>(m_iDebugOverlayMask) & bits) == 0)
        return VColorRef(0, 0, 0, 0);
    const uint8_t low = static_cast<uint8_t>(iValue & 0xFF);
    return VColorRef(low, low, low, 255);
}

void LogicLayer::UpdateScript(const Area& area)
{
    VScriptInstance* script =
        Nimbral::ScriptTools::GetScriptInstance(this, "LogicLayer::UpdateScript", false);
    if (!script || !script->HasFunction("OnAreaChanged"))
        return;
    script->CallFunction("OnAreaChanged", "*iiii", static_cast<int>(area.min.x), static_cast<int>(area.min.y),
                         static_cast<int>(area.max.x), static_cast<int>(area.max.y));
}

void LogicLayer::SetDebugOverlayMask(const int64_t& iMask)
{
    // 0xFFFF turns into -1 here, so it too shows every cell.
    m_iDebugOverlayMask = static_cast<int16_t>(iMask & 0xFFFF);
    // A new mask can change the colour of any cell, so the whole map is redrawn; the far corner is
    // exclusive.
    UpdateDebugOverlay(Area(Location(0, 0), Location(Location::DIMENSION, Location::DIMENSION)));
}

void LogicLayer::Serialize(VArchive& ar)
{
    LayerTemplate::Serialize(ar);
    SerializeClassVersion(ar, CLASS_ARCHIVE_VERSION);
}

bool LogicLayer::WantsDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    return true;
}

void LogicLayer::OnDeserializationCallback(const VSerializationContext& context)
{
    (void)context;
    // The archive does not carry components, so a loaded layer comes without its script. It
    // gets the script back as a restored component would be: bound with its events, but not
    // constructed again; "OnInit" then tells it the layer is ready.
    if (IsInitialized() && !VScriptResourceManager::GetScriptComponent(this))
    {
        VSmartPtr<VScriptInstance> instance = Nimbral::ScriptTools::CreateScriptInstance(SCRIPT_FILE);
        if (instance)
        {
            VSmartPtr<VScriptComponent> component = new VScriptComponent();
            component->SetScriptEvents(SCRIPT_EVENTS);
            component->SetScriptInstance(instance);
            AddComponent(component);
        }
    }
    // Looked up again instead of using the instance made above, so a script that was already
    // attached gets "OnInit" too.
    VScriptInstance* script =
        Nimbral::ScriptTools::GetScriptInstance(this, "LogicLayer::OnDeserializationCallback", false);
    if (script && script->HasFunction("OnInit"))
        script->CallFunction("OnInit", "*");
}
} // namespace TorvaneBase

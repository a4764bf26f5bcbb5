/*
 * Ties a decoration slot to the manager's list, a shield effect and the render hook from BaseInit
 * until DeInit. The effect's visibility mask is the one record of whether the shield shows:
 * OccupyPoint and SetShieldVisible write it, and the render callback counts a marker sprite while
 * it is nonzero. An effect file that fails to load leaves the slot usable, with no shield to show.
 */
#include "entities/DecorationPoint.h"

#include "entities/GameEntity.h"
#include "framework/LibraryStartup.h"
#include "terrain/DecorationManager.h"
#include "vision/VArchive.h"
#include "vision/VisError.h"
#include "vision/VisLighting.h"
#include "vision/VisRenderHookDataObject.h"
#include "vision/VisionEngine.h"

namespace TorvaneBase
{
using Nimbral::LightEntity;
V_IMPLEMENT_DYNCREATE(DecorationPoint, LightEntity, &g_TorvaneModule)

DecorationPoint::DecorationPoint() = default;

DecorationPoint::~DecorationPoint()
{
    // Covers a point destroyed without DeInit, which would otherwise stay registered as a
    // callback.
    if (m_bOnRenderHook)
        Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
}

bool DecorationPoint::BaseInit()
{
    LightEntity::BaseInit();
    DecorationManager::sm_singleton.AddDecorationPoint(this);
    if (!m_spShield)
    {
        VisParticleEffectFile_cl* pFile =
            VisParticleGroupManager_cl::GlobalManager().LoadFromFile(SHIELD_EFFECT_FILE);
        if (pFile)
        {
            m_spShield = pFile->CreateParticleEffectInstance(GetPosition(), GetOrientation());
            m_spShield->SetVisibleBitMask(0);
        }
        else
            Vision::Error.Warning("DecorationPoint::DecorationPoint : Failed to load particle effect");
    }
    m_sMarkerTexture = MARKER_TEXTURE_FILE;
    // The flag keeps a repeated BaseInit from registering twice, and tells DeInit and the
    // destructor whether there is a registration to undo.
    if (!m_bOnRenderHook)
    {
        Vision::Callbacks.OnRenderHook.RegisterCallback(this);
        m_bOnRenderHook = true;
    }
    return true;
}

void DecorationPoint::DeInit()
{
    if (m_bOnRenderHook)
    {
        Vision::Callbacks.OnRenderHook.DeregisterCallback(this);
        m_bOnRenderHook = false;
    }
    m_spOccupant = nullptr;
    m_spShield = nullptr;
    m_sMarkerTexture.clear();
    // The manager's reference may be the last one: keep the point alive through its own DeInit.
    VSmartPtr<DecorationPoint> keep(this);
    DecorationManager::sm_singleton.RemoveDecorationPoint(this);
    // If keep holds the last reference, the point is deleted as this method returns, so a caller
    // that goes on using it needs a reference of its own.
    LightEntity::DeInit();
}

void DecorationPoint::OccupyPoint(VisObject3D_cl* pOccupant)
{
    m_spOccupant = pOccupant;
    // Freeing the slot sets the mask to 1 even if the shield was hidden before.
    if (m_spShield)
        m_spShield->SetVisibleBitMask(m_spOccupant ? 0u : 1u);
}

// The pointer leads into the map's own string, so it must not be kept past a change to that style
// or a load.
const char* DecorationPoint::GetDecorationDefinition(const char* szStyle) const
{
    if (!szStyle)
        return nullptr;
    auto it = m_Decorations.find(szStyle);
    return it == m_Decorations.end() ? nullptr : it->second.c_str();
}

bool DecorationPoint::HasDecorationDefinition(const char* szStyle) const
{
    return szStyle && m_Decorations.count(szStyle) != 0;
}

void DecorationPoint::SetCarrier(GameEntity* pCarrier)
{
    m_pCarrier = pCarrier;
}

GameEntity* DecorationPoint::GetCarrier() const
{
    return m_pCarrier.Get();
}

VisParticleEffect_cl* DecorationPoint::GetShieldEffect() const
{
    return m_spShield;
}

void DecorationPoint::SetShieldVisible(bool bVisible)
{
    if (m_spShield)
        m_spShield->SetVisibleBitMask(bVisible ? 1u : 0u);
}

bool DecorationPoint::IsShieldVisible() const
{
    return m_spShield && m_spShield->GetVisibleBitMask() != 0;
}

// The marker texture and the hook registration are not written, since BaseInit sets them up again.
void DecorationPoint::Serialize(VArchive& ar)
{
    LightEntity::Serialize(ar);
    if (ar.IsSaving())
    {
        ar << ARCHIVE_VERSION;
        ar.WriteObject(m_spShield.GetPtr());
        ar.WriteObject(m_spOccupant.GetPtr());
        ar.WriteCount(static_cast<uint32_t>(m_Decorations.size()));
        for (const auto& [sStyle, sDefinition] : m_Decorations)
            ar << sStyle << sDefinition;
        return;
    }
    int32_t iVersion = 0;
    ar >> iVersion;
    if (iVersion < 1)
        return;
    m_spShield = ar.ReadObject<VisParticleEffect_cl>();
    m_spOccupant = ar.ReadObject<VisObject3D_cl>();
    // Each pair is at least two empty strings (two 4-byte lengths).
    const uint32_t iCount = ar.ReadCount(8);
    m_Decorations.clear();
    for (uint32_t i = 0; i < iCount && !ar.IsFailed(); ++i)
    {
        std::string sStyle, sDefinition;
        ar >> sStyle >> sDefinition;
        // A style that occurs twice in the record keeps its last definition.
        m_Decorations[sStyle] = sDefinition;
    }
}

void DecorationPoint::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    // The sender is checked before the cast, because m_iEntryConst belongs to the render hook's
    // data type.
    if (pData && pData->m_pSender == &Vision::Callbacks.OnRenderHook &&
        static_cast<VisRenderHookDataObject_cl*>(pData)->m_iEntryConst == RENDER_HOOK_ENTRY &&
        IsShieldVisible())
        ++m_iSpritesDrawn;
    LightEntity::OnHandleCallback(pData);
}
} // namespace TorvaneBase

/*
 * Captures and shows shader sets as an entity's meshes stream in and out. Pushes and the two
 * global stream signals both feed the sets' OnLevelLoaded, after which ApplyTop hands the capture
 * for the current level of detail to the owner. The component owns the sets through its vector, so
 * popping or clearing destroys them. Without a HeavyEntity as owner the stack still changes, but
 * nothing is captured or shown.
 */
#include "entities/ShaderAssignmentComponent.h"

#include "framework/LibraryStartup.h"
#include "nimbral/HeavyEntity.h"
#include "nimbral/StreamManager.h"

#include <algorithm>

namespace TorvaneBase
{
V_IMPLEMENT_DYNCREATE(ShaderAssignmentComponent, IVObjectComponent, &g_TorvaneModule)

ShaderAssignmentComponent::ShaderAssignmentComponent()
{
    // The signals are global, so this object hears about the resources of other entities too;
    // OnHandleCallback sorts them out.
    Nimbral::StreamResource::OnLoaded.RegisterCallback(this);
    Nimbral::StreamResource::OnUnloaded.RegisterCallback(this);
}

ShaderAssignmentComponent::~ShaderAssignmentComponent()
{
    Nimbral::StreamResource::OnLoaded.DeregisterCallback(this);
    Nimbral::StreamResource::OnUnloaded.DeregisterCallback(this);
    Clear();
}

Nimbral::HeavyEntity* ShaderAssignmentComponent::GetOwnerEntity() const
{
    return dynamic_cast<Nimbral::HeavyEntity*>(GetOwner());
}

void ShaderAssignmentComponent::PushShaderSet(ShaderSet* pSet)
{
    if (!pSet)
        return;
    pSet->m_pOwner = this;
    m_ShaderSets.emplace_back(pSet);
    if (Nimbral::HeavyEntity* pEntity = GetOwnerEntity())
    {
        // Levels that streamed in before the push have had their load event, so the new set
        // captures them here; a level without a mesh waits for its event.
        Nimbral::EntityLODComponent* pLOD = pEntity->GetEmbeddedLODComponent();
        for (int i = 0; i < pLOD->GetLevelCount(); ++i)
            if (VDynamicMesh* pMesh = pLOD->GetLevel(i).GetMesh())
                pSet->OnLevelLoaded(pMesh, static_cast<unsigned int>(i));
    }
    ApplyTop();
}

void ShaderAssignmentComponent::PopShaderSet(ShaderSet* pSet)
{
    auto it = std::find_if(m_ShaderSets.begin(), m_ShaderSets.end(),
                           [pSet](const std::unique_ptr<ShaderSet>& p) { return p.get() == pSet; });
    if (it == m_ShaderSets.end())
        return;
    m_ShaderSets.erase(it);
    if (!m_ShaderSets.empty())
        ApplyTop();
}

void ShaderAssignmentComponent::Clear()
{
    // The sets are destroyed from a local vector, so code reached from their destructors already
    // finds the stack empty.
    std::vector<std::unique_ptr<ShaderSet>> sets = std::move(m_ShaderSets);
    m_ShaderSets.clear();
}

bool ShaderAssignmentComponent::Contains(const ShaderSet* pSet) const
{
    for (const std::unique_ptr<ShaderSet>& p : m_ShaderSets)
        if (p.get() == pSet)
            return true;
    return false;
}

void ShaderAssignmentComponent::ApplyTop()
{
    ShaderSet* pTop = GetTop();
    Nimbral::HeavyEntity* pEntity = GetOwnerEntity();
    if (!pTop || !pEntity || pTop->m_LevelShaderSets.empty())
        return;
    const int iLevel = pEntity->GetEmbeddedLODComponent()->GetCurrentLevel();
    // With captures for levels 0 and 1 and the entity at level 2, nothing is applied and the
    // entity keeps its present look.
    if (iLevel >= 0 && static_cast<size_t>(iLevel) < pTop->m_LevelShaderSets.size())
        pEntity->SetShaderSet(pTop->m_LevelShaderSets[static_cast<size_t>(iLevel)]);
}

void ShaderAssignmentComponent::OnHandleCallback(IVisCallbackDataObject_cl* pData)
{
    Nimbral::HeavyEntity* pEntity = GetOwnerEntity();
    if (!pEntity)
        return;
    Nimbral::EntityLODComponent* pLOD = pEntity->GetEmbeddedLODComponent();
    if (pLOD->GetLevelCount() == 0)
        return;
    const bool bLoaded = pData->m_pSender == &Nimbral::StreamResource::OnLoaded;
    Nimbral::StreamResource* pResource = static_cast<Nimbral::StreamResourceDataObject*>(pData)->m_pResource;
    bool bMatched = false;
    for (int i = 0; i < pLOD->GetLevelCount(); ++i)
    {
        const Nimbral::EntityLODComponent::Level_s& level = pLOD->GetLevel(i);
        if (level.m_spResource.GetPtr() != pResource)
            continue;
        bMatched = true;
        // Lower sets are updated as well, so they hold current captures when a pop uncovers them.
        for (std::unique_ptr<ShaderSet>& pSet : m_ShaderSets)
            if (bLoaded)
                pSet->OnLevelLoaded(level.GetMesh(), static_cast<unsigned int>(i));
            else
                pSet->OnLevelUnloaded(level.GetMesh(), static_cast<unsigned int>(i));
    }
    if (bMatched)
        ApplyTop();
}
} // namespace TorvaneBase

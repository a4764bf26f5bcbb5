#pragma once
// The stack of shader sets of an entity (every GameEntity carries one): the plain materials of
// its model at the bottom, team colours above, a fade effect on top. The entity always shows the
// top set's capture for its current level of detail. Sets capture again whenever a level's mesh
// streams in or out; the stack is re-applied only on pushes, pops, stream events and explicit
// requests, never per frame.

#include "entities/ShaderSet.h"
#include "vision/VisCallback.h"
#include "vision/VisTypedEngineObject.h"

#include <memory>
#include <vector>

namespace Nimbral
{
class HeavyEntity;
}

namespace TorvaneBase
{
class ShaderAssignmentComponent : public IVObjectComponent, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(ShaderAssignmentComponent)

public:
    ShaderAssignmentComponent();
    ~ShaderAssignmentComponent() override;

    void SetOwner(VisTypedEngineObject_cl* pOwner) override { IVObjectComponent::SetOwner(pOwner); }

    // Takes ownership; the set captures every loaded level and becomes the top.
    void PushShaderSet(ShaderSet* pSet);
    // Deletes the set when it is in the stack; the new top is shown, or, with the stack empty,
    // the entity keeps what it shows. A set not in the stack is left alone.
    void PopShaderSet(ShaderSet* pSet);
    // Deletes every set; nothing is applied.
    void Clear();
    // Shows the top set's capture again.
    void Reapply() { ApplyTop(); }

    bool Contains(const ShaderSet* pSet) const;
    int GetCount() const { return static_cast<int>(m_ShaderSets.size()); }
    ShaderSet* GetTop() const { return m_ShaderSets.empty() ? nullptr : m_ShaderSets.back().get(); }
    ShaderSet* GetAt(int i) const { return m_ShaderSets[static_cast<size_t>(i)].get(); }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    Nimbral::HeavyEntity* GetOwnerEntity() const;
    void ApplyTop();

    std::vector<std::unique_ptr<ShaderSet>> m_ShaderSets; // bottom first
};
} // namespace TorvaneBase

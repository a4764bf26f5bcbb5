#pragma once
// Fades an entity in or out: while a fade runs it writes "FadeAmount" (1 - eased value) into the
// passes of the entity's active shader set every frame, hides the entity through its fade
// visibility once the amount reaches 0.7, and pops the shader set it pushed when the fade ends.
// The library itself never starts a fade; StartFade is the game executable's way in.

#include "nimbral/Ease.h"
#include "vision/VisCallback.h"
#include "vision/VisShaderSet.h"
#include "vision/VisTypedEngineObject.h"

#include <cstdint>

namespace TorvaneBase
{
class GameEntity;
class ShaderSet;

class FadeComponent : public IVObjectComponent, public IVisCallbackHandler_cl
{
    V_DECLARE_DYNCREATE(FadeComponent)

public:
    static constexpr int FADE_STATE_SHOWN = 2;
    static constexpr int FADE_STATE_FADED_OUT = 3;
    // At this fade amount and above the entity counts as hidden.
    static constexpr float VISIBILITY_THRESHOLD = 0.7f;

    FadeComponent();
    ~FadeComponent() override;

    void SetOwner(VisTypedEngineObject_cl* pOwner) override { IVObjectComponent::SetOwner(pOwner); }

    // Starts a fade of the eased value from fStart to fEnd (1 or more fades in) over fSeconds,
    // pushing pSet (owned by the shader stack from then on; a FadeShaderSet, private copies of
    // the model's shader sets, when null) on the owner's shader-assignment component. False,
    // nothing started, without an owning entity with a shader-assignment component.
    bool StartFade(float fStart, float fEnd, float fSeconds, ShaderSet* pSet = nullptr);
    // Writes "FadeAmount" = (1 - eased value, 0, 0, 0) into every pass of the shader set, only
    // when it is one of the fade's own captures: any other set may be shared by other entities.
    void ApplyFadeAmount(VisShaderSet_cl* pShaderSet);
    // Pops the fade's shader set, when it is still on the owner's stack.
    void EndFade();

    bool IsFading() const { return m_bFading; }
    int GetFadeState() const { return m_iFadeState; }
    float GetFadeAmount() const { return 1.0f - Nimbral::Math::Ease(m_EaseParams); }
    ShaderSet* GetFadeShaderSet() const { return m_pFadeShaderSet; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

private:
    GameEntity* GetOwnerEntity() const;
    // The fade's set while it is still on the owner's stack, else null.
    ShaderSet* GetLiveFadeShaderSet() const;

    Nimbral::Math::EaseParams m_EaseParams;
    bool m_bFading = false;
    int32_t m_iFadeState = FADE_STATE_SHOWN;
    ShaderSet* m_pFadeShaderSet = nullptr;
    // The stack may delete the set (a model change clears it): the serial tells whether the set
    // at that address is still ours before it is popped.
    uint64_t m_iFadeShaderSetSerial = 0;
};
} // namespace TorvaneBase

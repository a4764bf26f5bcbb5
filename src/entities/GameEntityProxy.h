#pragma once
// The preview entity the placement tools move under the mouse: it looks like the definition it
// previews, belongs to the local player's estate and can glow, and tells its script when it is
// set up ("OnProxyInit"), moved ("OnProxyMoved") and taken down ("OnProxyDeInit"). It takes no
// part in the game: no groups, no quadtree, no scans, no health.

#include "entities/GameEntity.h"
#include "vision/VColor.h"

namespace TorvaneBase
{
class GameEntityProxy : public GameEntity
{
    V_DECLARE_DYNCREATE(GameEntityProxy)

public:
    // The framework entity setting the preview keeps (its meaning is the framework's).
    static constexpr int ENTITY_SETTING = 2;

    GameEntityProxy();

    bool BaseInit() override;
    void DeInit() override;
    // Stores the definition, binds its script on first use ("OnProxyInit"), takes its model and
    // its attachments as proxies. Groups, think state and animations are not applied.
    void SetDefinition(GameEntityDefinition* pDefinition) override;
    // "OnProxyMoved" on every position change (a turn alone says nothing).
    void OnObject3DChanged(int iFlags) override;

    // Drives the highlight: on with the same colour while fading in or on changes nothing;
    // otherwise on restarts the fade in (exponent 2.0; a rate of 1 / time for each time above
    // 0), off fades out. Nothing without a highlight component.
    void SetHighlighted(bool bOn, VColorRef colour, float fFadeIn, float fFadeOut);

    int GetEntitySetting() const { return m_iEntitySetting; }

private:
    int m_iEntitySetting = ENTITY_SETTING;
};
} // namespace TorvaneBase

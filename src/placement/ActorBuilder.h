#pragma once
// The unit tool ("Actor"): n units at once, previews laid out in a square grid around the cursor
// (rows of the whole part of the square root of n, 150 apart, turned with the tool's yaw), one
// build command per unit on a click. A count of 0 or less places nothing and shows nothing.

#include "entities/GameEntityProxy.h"
#include "placement/BaseBuilder.h"
#include "vision/VRefCounter.h"

#include <vector>

namespace TorvaneBase
{

class ActorBuilder : public BaseBuilder
{
public:
    static constexpr float DEFAULT_SPACING = 150.0f;
    static constexpr float WHEEL_STEP_DEGREES = 5.0f;
    static constexpr const char* MENU_MOVIE = "menus/game_menu";

    ~ActorBuilder() override;

    bool BuildPositionValid() override;
    void Start(const char* szDefinition, int iCount, Estate* pEstate) override;
    std::vector<int64_t> Place(bool bNewClick) override;
    void Stop() override;
    void Update(const VisVector_cl& vPoint) override;
    void OnMouseWheel(int iDelta) override;
    void SetRotation(const VisVector_cl& vRotation) override;
    GameEntity* GetProxy() const override;
    bool TraceCollisionPlanes() const override { return true; }
    const char* GetName() const override { return "Actor"; }

    const std::vector<VSmartPtr<GameEntityProxy>>& GetProxyList() const { return m_Proxies; }
    int GetGridSide() const { return m_iGridSide; }

private:
    void RemoveProxies();

    int m_iGridSide = 0;
    float m_fSpacing = DEFAULT_SPACING;
    // The yaw's rotation about the vertical axis, row-major 3x3.
    float m_YawMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<VSmartPtr<GameEntityProxy>> m_Proxies;
    GameEntityDefinition* m_pDefinition = nullptr;
};
} // namespace TorvaneBase

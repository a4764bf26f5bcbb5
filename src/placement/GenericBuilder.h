#pragma once
// The building tool ("GameEntity" in the builder manager): one preview building that follows the
// mouse, tested against the local player's estates, the ground and other footprints, the
// interface script's resource check and enemies nearby; each confirmed placement becomes one
// build command. Definitions of placement type 1 are placed continuously while the left button
// is held and the mouse moves; type 0 places once per click and locks the builder manager's
// input until the command has executed.

#include "entities/GameEntityProxy.h"
#include "placement/BaseBuilder.h"
#include "vision/VRefCounter.h"

namespace TorvaneBase
{

class GenericBuilder : public BaseBuilder
{
public:
    // The turn of one wheel step, in degrees.
    static constexpr float WHEEL_STEP_DEGREES = 5.0f;

    ~GenericBuilder() override;

    void Start(const char* szDefinition, int iCount, Estate* pEstate) override;
    std::vector<int64_t> Place(bool bNewClick) override;
    void Stop() override;
    void Update(const VisVector_cl& vPoint) override;
    void OnMouseWheel(int iDelta) override;
    void SetRotation(const VisVector_cl& vRotation) override;
    GameEntity* GetProxy() const override;
    const char* GetName() const override { return "GameEntity"; }

private:
    VSmartPtr<GameEntityProxy> m_spProxy;
    // Always none here; passed to the command.
    GameEntity* m_pParent = nullptr;
    GameEntityDefinition* m_pDefinition = nullptr;
};
} // namespace TorvaneBase

#pragma once
// The scripted building tool ("Scripted"): one preview whose validity and placement the
// interface script decides. Each frame it asks the script for resources, checks for enemies,
// then lets "OnScriptedBuildUpdate" move, turn or refuse the preview; a confirmed click calls
// "OnScriptedBuildCommand", and the script sends any command itself.

#include "entities/GameEntityProxy.h"
#include "placement/BaseBuilder.h"
#include "vision/VRefCounter.h"

namespace TorvaneBase
{

class ScriptedBuilder : public BaseBuilder
{
public:
    ~ScriptedBuilder() override;

    bool BuildPositionValid() override;
    void Start(const char* szDefinition, int iCount, Estate* pEstate) override;
    std::vector<int64_t> Place(bool bNewClick) override;
    void Stop() override;
    void Update(const VisVector_cl& vPoint) override;
    void OnMouseWheel(int iDelta) override;
    void SetRotation(const VisVector_cl& vRotation) override;
    void OverrideCanPlace(bool bCanPlace) override { m_bCanPlace = bCanPlace; }
    void OverridePosition(const VisVector_cl& vPosition) override { m_vPosition = vPosition; }
    GameEntity* GetProxy() const override;
    const char* GetName() const override { return "Scripted"; }

private:
    VSmartPtr<GameEntityProxy> m_spProxy;
    GameEntityDefinition* m_pDefinition = nullptr;
};
} // namespace TorvaneBase

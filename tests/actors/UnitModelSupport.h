#pragma once
// A unit model for the actor tests: a tiny mesh and its walk and idle animations written into the
// test's data folder and loaded, so gaits play real animations through pose drivers; and the
// plain walking unit the actor tests share.

#include "assets/AnimationManager.h"
#include "assets/ModelManager.h"
#include "assets/PoseManager.h"
#include "entities/GameEntity.h"
#include "entities/GameEntityManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace UnitModel
{
using Writer = std::function<void(const std::string&, const std::string&)>;

inline void Load(const Writer& write)
{
    write("models/unit.tmesh", "tmesh 1\nbone root -1\nsurface body\n");
    write("anims/unit.tanim", "tanim 1\nsequence Idle skeletal 2.0\nsequence Walk skeletal 1.0\n"
                              "sequence Run skeletal 0.5\n");
    write("definitions/models.xml", R"(<models name="units">
        <model name="soldier"><lod path="models/unit.tmesh"/><animation name="units.*"/></model></models>)");
    write("definitions/animations.xml", R"(<animations name="units">
        <animation name="idle" sequence="Idle" file="anims/unit.tanim"/>
        <animation name="walk" sequence="Walk" file="anims/unit.tanim"/>
        <animation name="run" sequence="Run" file="anims/unit.tanim"/></animations>)");
    TorvaneBase::ModelManager::Instance().JoinCallbacks();
    TorvaneBase::PoseManager::Instance().Init();
    ASSERT_TRUE(TorvaneBase::ModelManager::Instance().LoadDefinitions());
    ASSERT_TRUE(TorvaneBase::AnimationManager::sm_singleton.LoadDefinitions());
}

inline void Unload()
{
    TorvaneBase::PoseManager::Instance().DeInit();
    TorvaneBase::AnimationManager::sm_singleton.DeInit();
    TorvaneBase::ModelManager::Instance().DeInit();
}

inline int32_t Animation(const char* szName)
{
    return static_cast<int32_t>(TorvaneBase::AnimationManager::sm_singleton.GetDefinitionID(szName));
}

// The plain walking unit, "Walker", whose script takes every chore as done at once.
inline void DefineWalker(const Writer& write)
{
    write("scripts/walker.lua", "function DoChore(self, chore, id, phase) return 0 end\n");
    write("definitions/units.xml", R"(<definitions type="ActorDefinition">
  <unit name="Walker"><scripting path="scripts/walker.lua"/></unit>
</definitions>)");
    TorvaneBase::GameEntityManager::sm_singleton.LoadDefinitions("definitions/units.xml");
}

inline void Give(TorvaneBase::GameEntity* pEntity)
{
    pEntity->SetModel(TorvaneBase::ModelManager::Instance().GetDefinitionID("units.soldier"));
}
} // namespace UnitModel

#pragma once
// The fixture the wall tests share: the library's classes known to the engine (the graph
// makes its markers by class name), one wall definition named "Wall", an event recorder, and
// every singleton the graph touches back to empty afterwards.

#include "entities/GameEntityManager.h"
#include "entities/WallDefinition.h"
#include "framework/LibraryStartup.h"
#include "nimbral/EntityManager.h"
#include "nimbral/EventDefinitionManager.h"
#include "nimbral/EventHandlerComponent.h"
#include "nimbral/GUIDManager.h"
#include "nimbral/SimulationManager.h"
#include "vision/VArchive.h"
#include "vision/VType.h"
#include "walls/WallChanges.h"
#include "walls/WallConnectionPoint.h"
#include "walls/WallLineData.h"
#include "walls/WallManager.h"
#include "walls/WallPointData.h"

#include "WallChangeBuilders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace WallTest
{
using namespace TorvaneBase;

// Listens to wall objects and records "<tag>:<event name>".
class EventRecorder : public VisTypedEngineObject_cl
{
public:
    void Listen(Nimbral::EventHandlerComponent* pHandler, const char* szTag)
    {
        m_Tags.emplace_back(pHandler->GetOwner(), szTag);
        pHandler->AddListener(this);
    }
    void MessageFunction(int iID, intptr_t iParamA, intptr_t iParamB) override
    {
        (void)iParamB;
        if (iID != Nimbral::EventHandlerComponent::MESSAGE_EVENT)
            return;
        const auto* pEvent = reinterpret_cast<Nimbral::Event*>(iParamA);
        std::string sTag = "?";
        for (const auto& [pOwner, tag] : m_Tags)
            if (pOwner == pEvent->GetSender())
                sTag = tag;
        m_Lines.push_back(sTag + ":" + pEvent->GetName().AsChar());
    }
    std::vector<std::string> m_Lines;

private:
    std::vector<std::pair<VisTypedEngineObject_cl*, std::string>> m_Tags;
};

class WallFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Vision::GetTypeManager().RegisterModule(&g_TorvaneModule);
        m_pDefinition = new WallDefinition();
        m_pDefinition->SetName("Wall");
        GameEntityManager::sm_singleton.AddDefinition(m_pDefinition);
        m_spRecorder = new EventRecorder();
    }

    void TearDown() override
    {
        WallManager::m_sInstance.Clear();
        {
            Nimbral::ScopedSimulationTick tick;
            Nimbral::EntityManager::Instance().Reset();
        }
        GameEntityManager::sm_singleton.DeInit();
        Nimbral::GUIDManager::Instance().Reset();
        Nimbral::EventDefinitionManager::Instance().Reset();
        Vision::GetTypeManager().UnregisterModule(&g_TorvaneModule);
        // The next test's ids and builder names start where a new process's do.
        WallPointData::m_sIDCounter = 0;
        WallLineData::m_sIDCounter = 0;
        WallChanges::sm_iBuilderPointCounter = WallChanges::FIRST_BUILDER_NAME;
        WallChanges::sm_iBuilderLineCounter = WallChanges::FIRST_BUILDER_NAME;
    }

    static WallManager& Walls() { return WallManager::m_sInstance; }

    // A registered, finalized point at (x, y).
    WallPointData* Point(float x, float y)
    {
        WallPointData* pPoint = Walls().CreatePoint(WallVector_s(x, y, 0.0f));
        Walls().AddPoint(pPoint);
        return pPoint;
    }
    WallLineData* Line(WallPointData* a, WallPointData* b)
    {
        WallLineData* pLine = Walls().CreateLine(a, b);
        Walls().AddLine(pLine);
        return pLine;
    }

    WallDefinition* m_pDefinition = nullptr;
    VSmartPtr<EventRecorder> m_spRecorder;
};
} // namespace WallTest

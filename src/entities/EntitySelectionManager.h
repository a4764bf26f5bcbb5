#pragma once
// Turns the player's mouse into entity selection: the entity under the cursor, clicks, the
// marquee and the frame flags the framework reads to raise the input-mode script events.
// So far it joins its callbacks and keeps the frame flags; picking arrives with the entities.

#include "vision/VisCallback.h"

#include <vector>

namespace TorvaneBase
{
class GameEntity;

class EntitySelectionManager : public IVisCallbackHandler_cl
{
public:
    static EntitySelectionManager sm_instance;
    static EntitySelectionManager& Instance() { return sm_instance; }

    // Outside the reduced mode joins the framework's game-unloaded callback and the engine's
    // render hook. Always true.
    bool Init();
    // Leaves what Init joined and empties the selection without events.
    void DeInit();
    // Once per frame: starts the frame with its flags cleared.
    void Update();

    // Frame flags: the selection grew, the selection shrank, the hovered entity changed.
    bool GetSelectedThisFrame() const { return m_bSelectedThisFrame; }
    bool GetDeselectedThisFrame() const { return m_bDeselectedThisFrame; }
    bool GetHoverChanged() const { return m_bHoverChanged; }
    // Either selection flag: raises "OnEntitySelectionChanged".
    bool HasSelectionChanged() const { return m_bSelectedThisFrame || m_bDeselectedThisFrame; }
    // The hover flag: raises "OnMouseOverObjectChanged".
    bool HasMouseOverObjectChanged() const { return m_bHoverChanged; }

    bool IsEnabled() const { return m_bEnabled; }
    void SetEnabled(bool bEnabled) { m_bEnabled = bEnabled; }

    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // One entity under the marquee, taken in search order: its selection priority
    // (`GameEntity::CanSelect`) decides. 0 never joins; a higher magnitude than iBest replaces
    // the candidates; an equal one joins when positive, and when negative only an empty list,
    // so a negative level is represented by its first entity alone.
    static void RankMarqueeCandidate(GameEntity* pEntity, int& iBest, std::vector<GameEntity*>& candidates);

private:
    bool m_bEnabled = true;
    bool m_bRegistered = false;
    bool m_bSelectedThisFrame = false;
    bool m_bDeselectedThisFrame = false;
    bool m_bHoverChanged = false;
};
} // namespace TorvaneBase

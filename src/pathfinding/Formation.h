#pragma once
// A grid of slot positions for a group of units, laid out from a registered definition: rows of
// `columns` slots `spacing` apart, a last short row centred under the full ones, an optional
// random offset per slot from the gameplay generator, and the whole grid centred on the origin.
// Slots are placed into the world through a placement matrix (rotation about the vertical axis
// and the anchor as translation) and handed out nearest first. Slot ids are 1-based; 0 is none.

#include "vision/VArchive.h"
#include "vision/VisMatrix.h"
#include "vision/VisTypedEngineObject.h"
#include "vision/VisVector.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
struct FormationDefinition_s
{
    float m_fSpacing = 120.0f;
    uint32_t m_iColumns = 10;
    float m_fJitterMin = 0.0f;
    float m_fJitterMax = 0.0f;
    // In a movement order: every member keeps its own slot to the end.
    bool m_bFlag = false;
};

class Formation : public VisTypedEngineObject_cl
{
    V_DECLARE_DYNCREATE(Formation)

public:
    static constexpr int32_t ARCHIVE_VERSION = 1;
    // A slot blocked on its way from the anchor stops this far short of the obstruction.
    static constexpr float BACK_OFF = 20.0f;

    struct Slot_s
    {
        VisVector_cl m_vPosition;
        bool m_bTaken = false;
    };

    // Replaces the slots by iCount new free ones. Jitter draws from the gameplay generator, x
    // then y per slot; a definition of 0 columns is laid out as one column.
    void Setup(uint32_t iCount, const FormationDefinition_s& definition);
    // The free slot nearest the position under the matrix (the first of equals), now taken; 0
    // when none is free.
    uint32_t GetNearestFreeSlot(const VisVector_cl& vPosition, const VisMatrix4x4_cl& matrix);
    // The slot under the matrix, pulled back short of anything blocking the straight line from
    // the anchor for the agent; the anchor for slot 0, an unknown slot, or an anchor off the
    // mesh (where the line test finds no hit point to stop at).
    VisVector_cl GetSlotPosition(uint32_t iSlot, const VisMatrix4x4_cl& matrix, int32_t iAgentIndex) const;

    uint32_t GetSlotCount() const { return static_cast<uint32_t>(m_Slots.size()); }
    const Slot_s* GetSlot(uint32_t iSlot) const;
    void FreeSlot(uint32_t iSlot);

    // Record: int32 version (1); uint32 slot count; per slot the position and bool taken. A
    // version below 1 reads nothing more.
    void Serialize(VArchive& ar) override;

    // A rotation about the vertical axis by the angle in degrees with the translation.
    static VisMatrix4x4_cl MakePlacement(float fDegrees, const VisVector_cl& vTranslation);

private:
    std::vector<Slot_s> m_Slots;
};
} // namespace TorvaneBase

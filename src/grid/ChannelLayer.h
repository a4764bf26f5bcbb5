#pragma once
// The channel layer: for every cell, how many steps (between the eight neighbours) it lies from
// the nearest source, a source being a cell whose context value is not zero; saturating at 6.
//
// Cell byte: 0x80 source, 0x40 the generation (phase) of the recalculation that last wrote the
// distance, 0x3F the distance (0 for a source and the cells next to one, then 1 to 5, 6 for six
// steps or more). Reading through the value interface gives the distance bits only.
//
// Keeping the distances current:
// - New sources only lower distances, so they are spread at once, in the next update, by a
//   breadth-first search bounded by the saturation: cells are queued only while their distance
//   is below 6, and the spread layer's stamps stand in for a cleared visited-set.
// - A removed source can raise distances anywhere, which only a fresh start handles. That
//   recalculation runs in six stages, one per update: stage s settles every cell at distance s
//   with one sweep over the map, so no single tick pays for more than one sweep. Cells carry
//   the phase of the generation that wrote them, so a sweep tells settled cells from stale
//   ones without a second cell array, and sources spread at once during a recalculation keep
//   their values.
//
// The terrain manager calls Update once per simulation tick in place of a change dispatch; the
// layer never triggers its own change callback or script hook.

#include "grid/LayerTemplate.h"
#include "grid/LocationOffset.h"

#include <cstdint>
#include <vector>

namespace TorvaneBase
{
class SpreadLayer;

class ChannelLayer : public LayerTemplate<uint8_t>
{
    V_DECLARE_DYNCREATE(ChannelLayer)

public:
    static constexpr int32_t CLASS_ARCHIVE_VERSION = 1;

    static constexpr uint8_t SOURCE = 0x80;
    static constexpr uint8_t PHASE = 0x40;
    static constexpr uint8_t DISTANCE = 0x3F;
    // Distances saturate here: six steps or more.
    static constexpr uint8_t MAX_DISTANCE = 6;
    // Stage value while no recalculation runs.
    static constexpr uint8_t NO_STAGE = 6;

    // The process-wide store of the searches' queue. Searches never overlap (each runs to the
    // end inside one update), so one store serves every channel layer. It is used as a ring;
    // a search that would overfill it continues in a growable spill queue, so a large area
    // turning into sources at once spreads exactly as an unbounded queue would.
    static constexpr int SEARCH_QUEUE_SIZE = 16384;
    static LocationOffset sm_SearchQueue[SEARCH_QUEUE_SIZE];

    ChannelLayer();
    ~ChannelLayer() override;

    // Once: cells 0, no recalculation running but one requested, phase false, the whole map
    // pending, and the layer joins the terrain manager's context layer.
    void Init() override;
    // Leaves the context layer, then the base DeInit.
    void DeInit() override;
    const char* GetName() const override;
    VColorRef GetDebugColor(int64_t iValue) const override;
    bool IsViewableByLocalPlayer() const override { return true; }
    // The distance bits only; GetAtIndex gives the whole byte.
    void GetValue(const Location& cell, int64_t& iValue) const override;
    bool GetValueAtIndex(int iIndex, int64_t& iValue) const override;

    // Context-layer changes first, then the base handler (the overlay).
    void OnHandleCallback(IVisCallbackDataObject_cl* pData) override;

    // Listens to the changes of that context layer (leaving any it listened to before). Init
    // joins the terrain manager's; the owner of a loaded layer calls it, as Init does not run.
    void JoinContextLayer(Layer* pContextLayer);
    void LeaveContextLayer();
    Layer* GetContextLayer() const { return m_pContextLayer.Get(); }

    // The per-tick work: spread new sources, start a requested recalculation, run one stage.
    void Update();

    const std::vector<LocationOffset>& GetSeeds() const { return m_Seeds; }
    bool IsRecalculationRequested() const { return m_bRecalculationRequested; }
    uint8_t GetStage() const { return m_iStage; }
    bool GetPhase() const { return m_bPhase; }

    // The cell records, then: int32 version (1); uint32 seed count; per seed uint32 packed
    // (x low half, y high half); bool recalculation requested; uint8 stage (0 to 6); bool
    // phase. Version 0 has no fields after it. A record that cannot be read in full (or
    // holds a stage beyond 6) changes nothing and fails the archive.
    void Serialize(VArchive& ar) override;

private:
    // Applies the changed areas of a context-layer dispatch.
    void ApplyContextChanges(const Layer& context, const std::vector<Area>& changes);
    // Spreads the seeds through the cells whose distance they lower.
    void SpreadSeeds(SpreadLayer& spread);
    // One stage of the recalculation over the whole map.
    void RunStage();

    std::vector<LocationOffset> m_Seeds;
    bool m_bRecalculationRequested = false;
    uint8_t m_iStage = NO_STAGE;
    bool m_bPhase = false;
    VWeakPtr<Layer> m_pContextLayer;
};
} // namespace TorvaneBase

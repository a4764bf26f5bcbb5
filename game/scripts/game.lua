-- The sample game's main script. The framework calls Init once at start-up (returning 0
-- refuses the start) and OnSimulationUpdate every 20th simulation tick.

function Init()
    return 1
end

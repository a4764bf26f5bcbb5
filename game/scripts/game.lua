-- The sample game's main script. The framework calls Init once at start-up (returning 0
-- refuses the start) and OnSimulationUpdate every 20th simulation tick (twice a second).

local updates = 0

function Init()
    print("game.lua: the sample game starts")
    return 1
end

function OnSimulationUpdate()
    updates = updates + 1
    -- Once every ten seconds of game time, say where the game stands.
    if updates % 20 == 0 then
        print(string.format("game.lua: %d seconds of game time", updates / 2))
    end
end

function OnAfterGameLoaded()
    print("game.lua: game loaded")
end

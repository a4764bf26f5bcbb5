-- The script of every building. Each building's definition table gets its cost and build time
-- when the definition registers (the file runs afresh for each one, so the tables of the
-- buildings registered so far are all there). The costs are built inside OnRegister, not when
-- the file runs: the file runs again for every building a game makes or loads, and only the
-- registration reads them.

function OnRegister()
    local buildings = {
        Keep = { cost = { stone = 400, wood = 100 }, time = 120 },       -- the lord's seat; the attacker wins when it falls
        Stockpile = { cost = { wood = 20 }, time = 10 },                 -- where wood, stone and food are kept
        WoodcuttersHut = { cost = { wood = 30 }, time = 15 },            -- fells trees, carries logs to the stockpile
        Quarry = { cost = { wood = 40 }, time = 20 },                    -- cuts stone from a deposit
        Farm = { cost = { wood = 25 }, time = 15 },                      -- grows wheat on the field beside it
        Barracks = { cost = { wood = 80, stone = 40 }, time = 40 },      -- trains spearmen and archers from peasants
        Gatehouse = { cost = { stone = 150 }, time = 60 },               -- joins two wall lines, lets the owner's units through
    }
    for name, building in pairs(buildings) do
        local definition = _G[name]
        if definition then
            definition.Cost = building.cost
            definition.BuildTime = building.time
        end
    end
end

function OnAddToWorld(self)
    built = true
end

function OnRemoveFromWorld(self)
    built = false
end

function DoFunction(self, name)
    if name == "IsAttackable" then
        return 1
    end
    -- Every building keeps its lamps lit: the night shroud lifts around it.
    if name == "AffectsShroud" then
        return 1
    end
end

function OnEvent(self, event)
    return 1
end

-- A lord's order to the building (the entity command): it rings its bell.
function OnAction(self, action)
    print("building.lua: an order reached a building")
end

-- A job this building posted on its estate's board has been filled by the worker.
function OnJobFilled(self, worker)
    print("building.lua: a job this building posted is filled")
end

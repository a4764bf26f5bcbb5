-- The builder manager's script. Every lord keeps a treasury of wood and stone; building,
-- repairing, walling and hiring are paid from it. The commands ask DeductResourceCost with the
-- player, what is bought and a factor (1 for a whole building, a third for a repair, the wall
-- length times the price per unit for walls); it answers 1 when the lord could pay.

local START = { wood = 400, stone = 300 }
local KINDS = { "wood", "stone" }
local PRICES = {
    Farm = { wood = 25 }, Stockpile = { wood = 20 }, WoodcuttersHut = { wood = 30 }, Quarry = { wood = 40 },
    Barracks = { wood = 80, stone = 40 }, Keep = { wood = 100, stone = 400 }, Gatehouse = { stone = 150 },
    Forest = { wood = 5 }, Moat = { stone = 10 }, Peasant = { wood = 5 },
    StoneWallStraight = { stone = 1 }, -- per unit of the factor: wall length x 0.005
    Archer = { wood = 15 }, Spearman = { wood = 10, stone = 5 },
}

treasury = {}

local function TreasuryOf(player)
    if not treasury[player] then
        treasury[player] = { wood = START.wood, stone = START.stone }
    end
    return treasury[player]
end

-- Gifts to a lord's treasury (scenario rewards, test set-ups).
function GrantResources(player, wood, stone)
    local purse = TreasuryOf(player)
    purse.wood = purse.wood + wood
    purse.stone = purse.stone + stone
end

-- Whether the lord's stock covers the price times the factor. Only read: the build tools ask
-- this every frame on the drawing player's machine alone, and a purse opened here would exist
-- there and nowhere else. A lord without a purse yet has the starting stock.
local function Affords(player, name, factor)
    local price = PRICES[name]
    if not price then
        return false
    end
    local purse = treasury[player] or START
    for _, kind in ipairs(KINDS) do
        if purse[kind] < (price[kind] or 0) * factor then
            return false
        end
    end
    return true
end

-- Asked by the build tools every frame while a preview follows the mouse: 1 when the lord can
-- pay, so the preview shows red and a click is refused before any command is sent.
function CheckSufficientResources(player, name, factor)
    if Affords(player, name, factor) then
        return 1
    end
    return 0
end

function DeductResourceCost(player, name, factor)
    local price = PRICES[name]
    if not price then
        print(string.format("cb_builder_manager.lua: %s has no price; player %d pays nothing and gets nothing", name, player))
        return 0
    end
    if not Affords(player, name, factor) then
        print(string.format("cb_builder_manager.lua: player %d cannot pay for %s", player, name))
        return 0
    end
    local purse = TreasuryOf(player)
    for _, kind in ipairs(KINDS) do
        purse[kind] = purse[kind] - (price[kind] or 0) * factor
    end
    return 1
end

function OnEntityPlaced(player, name)
    print(string.format("cb_builder_manager.lua: %s placed for player %d", name, player))
end

-- What the build tools tell the interface; the runner's log shows the player's actions.
function OnStartBuilding()
    print("cb_builder_manager.lua: building started")
end

function OnStopBuilding()
end

function OnStartDeleting() end
function OnStopDeleting() end
function OnStartRepairing() end
function OnStopRepairing() end
function OnCommand(held) end

function OnEntityPlacedLocal(name)
    print(string.format("cb_builder_manager.lua: %s placed here, waiting for its command", name))
end

function OnEntityPlaceFailed()
    print("cb_builder_manager.lua: the place was refused")
end

function OnEntityRemoved(player, name)
    print(string.format("cb_builder_manager.lua: %s of player %d removed", name, player))
end

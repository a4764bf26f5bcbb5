-- The logic layer's script. The layer calls OnConstruct when it is made for a new world,
-- OnInit when it comes back from a saved game, and OnAreaChanged for every rectangle of cells
-- whose logic bits changed since the last simulation tick (max exclusive; after a whole-map
-- invalidation the rectangle is the whole map).

local changedAreas = 0
local changedCells = 0
local largestArea = 0

local function Reset()
    changedAreas = 0
    changedCells = 0
    largestArea = 0
end

function OnConstruct(self)
    Reset()
end

function OnInit(self)
    Reset()
end

function OnAreaChanged(self, minX, minY, maxX, maxY)
    local width = maxX - minX
    local height = maxY - minY
    if width <= 0 or height <= 0 then
        return
    end
    local cells = width * height
    changedAreas = changedAreas + 1
    changedCells = changedCells + cells
    if cells > largestArea then
        largestArea = cells
    end
end

-- How much of the map has changed since the layer was made or loaded.
function GetChangeCounts()
    return changedAreas, changedCells, largestArea
end

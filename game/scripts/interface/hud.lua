-- The interface the lobby and the network code talk to. Headless there is no screen to draw, so
-- every HUD function logs what it is told, one line per call, as
--   HUD.Lobby.SetPlayerSlot(0, "16777217", "A", 16711680, 1, 16711680, false, false)
-- which makes a headless run show the lobby. The script is run in the global table, after the
-- game script: the game's code calls these as globals (HUD.Lobby.*, GameMode.*).

local function show(value)
    if type(value) == "string" then
        return string.format("%q", value)
    end
    return tostring(value)
end

local function logger(prefix)
    return setmetatable({}, {
        __index = function(t, name)
            local fn = function(...)
                local parts = {}
                for i = 1, select("#", ...) do
                    parts[#parts + 1] = show((select(i, ...)))
                end
                print(prefix .. name .. "(" .. table.concat(parts, ", ") .. ")")
            end
            rawset(t, name, fn)
            return fn
        end,
        -- Hidden as every metatable the game hands scripts: no script changes how these log.
        __metatable = false,
    })
end

-- The game script may have put parts of the HUD up already (the chat display, the estate list):
-- they stay, and what they leave out logs.
HUD = HUD or {}
HUD.Lobby = logger("HUD.Lobby.")
HUD.Messages = setmetatable(HUD.Messages or {}, { __index = logger("HUD.Messages."), __metatable = false })
HUD.Profile = logger("HUD.Profile.")
HUD.ScoreScreen = logger("HUD.ScoreScreen.")

-- The transfer bar of uploads.
for _, name in ipairs({ "ShowTransferBar", "HideTransferBar", "SetTransferBarCurrentAndGoal" }) do
    HUD[name] = logger("HUD.")[name]
end

-- Functions the game calls by name are looked up directly, so they are made up front.
for _, name in ipairs({
    "AddGameListItem", "AssignToEmptyEstate", "ClearAllPlayerSlots", "ClearChat", "ClearGameList",
    "CreateEstatePickerToken", "DeleteEstatePickerToken", "EnableLobbyHostControls", "HideBack",
    "HideGameSelect", "OnPlayerJoined", "ParseEstateAssignmentString", "ResetEstateSelectionOverlay",
    "SelectMap", "SetDragEnabled", "SetHostStartButtonEnabled", "SetLobbyLockIcon", "SetMapDescription",
    "SetPlayerMapUploadBar", "SetPlayerReady", "SetPlayerSlot", "SetPlayerTeamWithColor",
    "SetSlotColorIDAllowed", "SetSlotColorPickerEnabled", "SetSlotSelectedColorID", "SetStatusText",
    "SystemAppendChatLine", "UpdateChat", "UpdateGameList", "UpdateSlotColorPickerAppearance",
}) do
    local _ = HUD.Lobby[name]
end

GameMode = {
    Modes = { MENU_MULTI_GAMESELECT = "MENU_MULTI_GAMESELECT", MENU_MULTI_LOBBY = "MENU_MULTI_LOBBY" },
    ChangeToMode = function(mode)
        print("GameMode.ChangeToMode(" .. tostring(mode) .. ")")
    end,
}

-- The build bar: the player picks a building for an estate and points at a place. The build
-- tool's preview goes to each cell ring by ring around the point until the tool's test passes
-- there; that place is sent as a build command. Headless there is no mouse to click, so the HUD
-- confirms the tool's choice itself. Returns the place, or nil (with the cause of the last
-- failed test) when none within the reach would do.
local BUILD_SEARCH_RINGS = 4

function HUD.PlaceBuilding(name, estate, point)
    GameLib.PlaceEntityScripted(name, estate)
    local proxy = GameLib.GetBuildProxy()
    if not proxy then
        print("HUD.PlaceBuilding: no " .. tostring(name) .. " to place")
        GameLib.CancelBuilderBuild()
        return nil
    end
    local spread = SquareSpread(Location(point), BUILD_SEARCH_RINGS)
    while not spread:IsEnd() do
        local cell = spread:GetLocation()
        proxy:SetLocation(cell)
        if GameLib.DoBuilderBuildTest() then
            local place = proxy:GetLockstepPosition()
            GameLib.CancelBuilderBuild()
            ActionLib.Broadcast(ActionLib.CreateBuildAction(name, estate, place, Vector3(0, 0, 0)))
            print(string.format("HUD.PlaceBuilding: %s placed at cell (%d, %d)", name, cell.x, cell.y))
            return place
        end
        spread:Next()
    end
    local cause = GameLib.GetBuilderTestFailureCause()
    GameLib.CancelBuilderBuild()
    print(string.format("HUD.PlaceBuilding: no place for %s near the point (cause %d)", name, cause))
    return nil
end

-- The wall tool: the player picks a wall for an estate and draws a line through the points,
-- clicking each segment's start and end; the tool snaps to free wall ends and to the sockets
-- of gatehouses, and each finished segment goes out as a wall command. Headless, the runner's
-- mouse draws the line (RunnerMouse). Returns true when the tool is out and the mouse took the
-- line; otherwise nothing is drawn and the tool is put away.
function HUD.DrawWallLine(name, estate, points)
    GameLib.PlaceEntity(name, estate)
    -- The wall tool builds no one class: it answers "" (another tool its definition's name).
    if GameLib.GetBuilderBuildClass() ~= "" then
        print("HUD.DrawWallLine: " .. tostring(name) .. " is no wall to draw")
        GameLib.CancelBuilderBuild()
        return false
    end
    if not (RunnerMouse and RunnerMouse.DrawWallLine(points)) then
        print("HUD.DrawWallLine: no mouse to draw the line")
        WallLib.CancelWallConstruction()
        GameLib.CancelBuilderBuild()
        return false
    end
    print(string.format("HUD.DrawWallLine: %s, %d points", name, #points))
    return true
end

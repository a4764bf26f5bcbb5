-- The interface the lobby and the network code talk to. Headless there is no screen to draw, so
-- every HUD function logs what it is told, one line per call, as
--   HUD.Lobby.SetPlayerSlot(0, "16777217", "A", 16711680, 1, 16711680, false, false)
-- which makes a headless run show the lobby. The script is run in the global table: the game's
-- code calls these as globals (HUD.Lobby.*, GameMode.*).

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
    })
end

HUD = {
    Lobby = logger("HUD.Lobby."),
    Messages = logger("HUD.Messages."),
    Profile = logger("HUD.Profile."),
    ScoreScreen = logger("HUD.ScoreScreen."),
}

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

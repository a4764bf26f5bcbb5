-- The sample game's scenario script: the objectives of the castle map, told for the defender
-- (player 1, the local player of a new game). If the keep stands for twenty minutes of game
-- time the defender wins; if it falls first the attacker wins. The map names its keep and the
-- time to hold it in its own scenario text (CastleMap); the map's events call the functions
-- below by name, with the scenario as self.

-- Globals travel with saved games (locals do not): a loaded game keeps its result.
winner = nil
decidedAt = nil
goodsGiven = false

local TICKS_PER_SECOND = 40
-- What the castle map says, for a map whose text says nothing.
local DEFAULTS = { keepGroup = "Keep", holdSeconds = 1200 }

local function Map()
    return CastleMap or DEFAULTS
end

local function Seconds()
    return GameLib.GetCurrentFrame() / TICKS_PER_SECOND
end

-- Progress of "HoldTheKeep": seconds of game time so far, of the seconds to hold.
function KeepHeldSeconds(self)
    return Seconds(), Map().holdSeconds
end

-- Progress of "TheKeepFalls": 1 of 1 once no keep of the defender stands.
function KeepFallen(self)
    if GameLib.GetEntityCount(Map().keepGroup) == 0 then
        return 1, 1
    end
    return 0, 1
end

function OnKeepHeld(self)
    print(string.format("scenario: the keep has stood for %d minutes", Map().holdSeconds / 60))
end

function OnKeepFallen(self)
    print("scenario: the keep has fallen")
end

local function Decide(name)
    if winner then
        return
    end
    winner = name
    decidedAt = GameLib.GetCurrentFrame()
    print(string.format("scenario: the %s wins at tick %d", string.lower(name), decidedAt))
end

-- All win objectives complete: the keep stood.
function WinGame(self)
    Decide("Defender")
end

-- A lose objective complete: the keep fell.
function LoseGame(self)
    Decide("Attacker")
end

-- The game's verdict for whoever asks (the host's summary): the winner's side ("" while the
-- game goes on) and the tick it was decided on (-1 while it goes on).
function GetWinner(self)
    return winner or "", decidedAt or -1
end

function OnInit(self)
end

-- The mission's opening, told from the map's own files: its briefing and the objectives the lobby
-- lists (win, lose, neutral), one line each.
local OBJECTIVE_LISTS = { { "WIN", "to win" }, { "LOSE", "lost if" }, { "NEUTRAL", "along the way" } }
local function TellMission()
    local briefing = GameLib.ReadMissionDescriptionFile()
    if briefing ~= "" then
        print("scenario: " .. briefing)
    end
    local objectives = GameLib.ReadObjectivesInfoFile() or {}
    for _, list in ipairs(OBJECTIVE_LISTS) do
        for _, text in ipairs(objectives[list[1]] or {}) do
            print(string.format("scenario: objective %s: %s", list[2], text))
        end
    end
end

-- The attack comes at dusk: the mission opens on the evening, and the day cycle of the game script
-- moves on from there.
local EVENING = 3

-- The enemy keep, as the attacker sees it, carries map marker 1 for the whole game: the objective
-- banner (index 0 of "definitions/map_markers.xml") just above the keep's roof (1,200 high).
local KEEP_MARKER = 1
local OBJECTIVE_BANNER = 0
local BANNER_HEIGHT = 1300
local function MarkEnemyKeep()
    local keeps = GameLib.GetEntities(Map().keepGroup) or {}
    local keep = keeps[1]
    if keep == nil then
        print("scenario: no keep to mark")
        return
    end
    local at = keep:GetLockstepPosition()
    GameLib.GetMapMarkerFromID(KEEP_MARKER, true)
    GameLib.SetMapMarkerPosAndOri(KEEP_MARKER, Vector3(at.x, at.y, at.z + BANNER_HEIGHT), 0)
    GameLib.SetMarkerVisible(KEEP_MARKER, OBJECTIVE_BANNER, 0)
end

-- Called after every game load: the lords' goods are given once, in a new game, and the mission
-- opens (a loaded game keeps its sky and its markers).
function GiveInitialStartingGoods(self)
    if goodsGiven then
        return
    end
    goodsGiven = true
    TellMission()
    GameLib.SetTimeOfDay(EVENING)
    MarkEnemyKeep()
    print(string.format("scenario: %d objectives; hold the keep for %d minutes", self:GetObjectiveCount(),
        Map().holdSeconds / 60))
end

-- The HUD's list of objectives: an objective shown or hidden.
Scenario = {}
function Scenario.OnObjectiveVisibilityChanged(self, id)
    print(string.format("scenario: objective %d %s: %s", id,
        self:IsObjectiveCurrentlyVisibleInHUD(id) and "shown" or "hidden", self:GetObjectiveDescription(id) or "?"))
end

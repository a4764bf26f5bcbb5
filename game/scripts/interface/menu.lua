-- The multiplayer menu and the score screen, as the interface calls them: hosting a lobby,
-- looking a lobby up by name and joining it, and sending a finished map's score to the profile
-- service. Run in the global table after hud.lua; the answers come back through HUD.Lobby
-- (the lobby list, the lobby) and HUD.ScoreScreen (the score's status text).

Menu = {}

-- Hosts a lobby on the map; an empty password leaves the lobby open to all.
function Menu.HostLobby(name, password, map)
    MultiplayerLib.CreateLobby(name, password or "", map)
    return MultiplayerLib.GetLobby()
end

-- Asks for the lobbies whose name holds the text; HUD.Lobby.AddGameListItem shows each.
function Menu.FindLobbies(text)
    local browser = MultiplayerLib.GetLobbyBrowser()
    if browser then
        browser:SearchText(text)
    end
end

-- Joins the lobby at that place of the list shown (1 for the first).
function Menu.JoinListed(place)
    local browser = MultiplayerLib.GetLobbyBrowser()
    if browser then
        browser:Join(place)
    end
end

function Menu.LeaveLobby()
    MultiplayerLib.LeaveLobby()
end

ScoreScreen = {}

-- Sends the score of the map just finished; the card lists what made the total.
function ScoreScreen.Submit(map, total, card)
    OnlineProfileLib.SubmitScore(map, total, card or "")
end

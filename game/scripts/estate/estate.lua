-- Each estate's script: it runs the estate's economy. The estate calls OnInit once, Update
-- twice a second of game time, and OnOwnerPlayerChanged when the estate changes hands.

function OnInit(self)
    rootPosition = {x = 0, y = 0, z = 0}
end

function Update(self)
end

function OnOwnerPlayerChanged(self, oldOwner, newOwner)
end

function GetRootPosition(self)
    return rootPosition or {x = 0, y = 0, z = 0}
end

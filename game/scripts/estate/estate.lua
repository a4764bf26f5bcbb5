-- Each estate's script: it runs the estate's economy. The estate calls OnInit once, Update
-- twice a second of game time, and OnOwnerPlayerChanged when the estate changes hands.

-- OnInit runs when the estate is made and again when it comes back from a saved game, after
-- its globals were restored: it sets nothing the save holds, so a loaded game saves the same.
function OnInit(self)
end

function Update(self)
end

function OnOwnerPlayerChanged(self, oldOwner, newOwner)
end

function GetRootPosition(self)
    return rootPosition or Vector3(0, 0, 0)
end

-- Named numbers the players set through their commands (an alert level, a tax rate).
function SetParameter(self, name, value)
    self:SetDynamicProperty(name, value)
end

-- An estate occurrence: the harvest festival, started by the estate script on its first update
-- and stopped when the estate goes.
function OnStart(self)
    print("festival: the harvest festival begins")
end

function OnStop(self)
end

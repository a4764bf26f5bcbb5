-- Launches the fireworks' projectiles. The headless game draws nothing, so a launch is told in a
-- line: the type, where it leaves, where it bursts, how high it climbs and how fast it flies.
function ShootProjectile(className, from, to, height, speed)
    print(string.format("fireworks: %s from (%.0f, %.0f) bursts over (%.0f, %.0f), %.0f high, %.0f a second",
        className, from.x, from.y, to.x, to.y, height, speed))
end

-- Peer of nbody.c: bodies as tables with named fields, read into locals.
local sqrt = math.sqrt

local bodies = {}
local function set_body(i, x, y, z, vx, vy, vz, mass)
    bodies[i] = {x = x, y = y, z = z, vx = vx * 365.24, vy = vy * 365.24, vz = vz * 365.24,
                 mass = mass * 39.47841760435743}
end

local function advance(dt)
    local n = #bodies
    for i = 1, n do
        local a = bodies[i]
        local ax, ay, az, amass = a.x, a.y, a.z, a.mass
        local avx, avy, avz = a.vx, a.vy, a.vz
        for j = i + 1, n do
            local b = bodies[j]
            local dx, dy, dz = ax - b.x, ay - b.y, az - b.z
            local d2 = dx * dx + dy * dy + dz * dz
            local magnitude = dt / (d2 * sqrt(d2))
            local am, bm = amass * magnitude, b.mass * magnitude
            avx = avx - dx * bm
            avy = avy - dy * bm
            avz = avz - dz * bm
            b.vx = b.vx + dx * am
            b.vy = b.vy + dy * am
            b.vz = b.vz + dz * am
        end
        a.vx, a.vy, a.vz = avx, avy, avz
    end
    for i = 1, n do
        local a = bodies[i]
        a.x = a.x + dt * a.vx
        a.y = a.y + dt * a.vy
        a.z = a.z + dt * a.vz
    end
end

local function energy()
    local e, n = 0.0, #bodies
    for i = 1, n do
        local a = bodies[i]
        e = e + 0.5 * a.mass * (a.vx * a.vx + a.vy * a.vy + a.vz * a.vz)
        for j = i + 1, n do
            local b = bodies[j]
            local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
            e = e - a.mass * b.mass / sqrt(dx * dx + dy * dy + dz * dz)
        end
    end
    return e
end

local function offset_momentum()
    local px, py, pz = 0.0, 0.0, 0.0
    for i = 1, #bodies do
        local b = bodies[i]
        px = px + b.vx * b.mass
        py = py + b.vy * b.mass
        pz = pz + b.vz * b.mass
    end
    local sun = bodies[1]
    sun.vx = -px / sun.mass
    sun.vy = -py / sun.mass
    sun.vz = -pz / sun.mass
end

set_body(1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0)
set_body(2, 4.84, -1.16, -0.10, 0.00166, 0.00770, -0.0000690, 0.000954)
set_body(3, 8.34, 4.12, -0.40, -0.00277, 0.00500, 0.0000230, 0.000286)
set_body(4, 12.89, -15.11, -0.22, 0.00297, 0.00238, -0.0000297, 0.0000437)
set_body(5, 15.38, -25.92, 0.18, 0.00268, 0.00163, -0.0000951, 0.0000515)
offset_momentum()
print(string.format("%.9f", energy()))
for step = 1, 200000 do advance(0.01) end
print(string.format("%.9f", energy()))

-- Peer of strings.c: a new string per piece (string.format), a new table of
-- pieces each round, joined into a new text (table.concat), summed through
-- string.byte.
local format, byte, concat = string.format, string.byte, table.concat

local sum = 0
for round = 0, 199 do
    local pieces = {}
    for i = 0, 999 do pieces[i + 1] = format("item %d of round %d;", i, round) end
    local text = concat(pieces)
    for i = 1, #text do sum = sum + byte(text, i) end
end
print(sum)

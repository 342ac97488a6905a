/*
 * Builds the game from generated parts and script text. Tiles are placed here in C++, as offsets
 * in the level's matrix, while balls and walls are placed at run time by CreateActor calls in the
 * maker's script. Both ways turn a cell number into a place by the same formula, CellX and CellY
 * here and the `cell` lambda as script text, so the two must change together or items would share
 * cells.
 */
#include "support/TileLevelGame.h"

#include "actions/ActionRecord.h"
#include "support/GameParts.h"

namespace {

constexpr int32_t kColumns = 158;
constexpr int32_t kLevelX = 150, kLevelY = 110;

// A row takes 158 cells before the next one starts: cell 157 lies at (156, -118), cell 158 at
// (-158, -116).
int32_t CellX(int32_t cell)
{
    return -158 + 2 * (cell % kColumns);
}

int32_t CellY(int32_t cell)
{
    return -118 + 2 * (cell / kColumns);
}

} // namespace

std::vector<uint8_t> TileLevelGameBytes(const TileLevelOptions& options)
{
    GameParts parts;
    const char* const sprites[] = {"ball", "wall", "maker", "level"};
    for (uint32_t i = 0; i < 4; i++)
        parts.AddBlinkingSprite(sprites[i], i + 1, 2, 0xFF80C0FFu, 0xFF406080u);
    parts.AddBlinkAnimation("ball");
    for (const char* name : {"ball", "wall"}) {
        ActorRecordDesc a = BlinkingActorDesc(name);
        // Off, as exFrame creates the balls and walls itself, each on its own cell.
        a.createAtStartup = 0;
        parts.AddActor(a);
    }
    const int32_t kinds = (options.tiles > 0) + (options.balls > 0) + (options.walls > 0);
    // Each flag counts as 0 or 1, so an absent kind takes no cells: with tiles and walls but no
    // balls, kinds is 2 and wallKind is 1.
    const int32_t ballKind = options.tiles > 0, wallKind = ballKind + (options.balls > 0);
    if (options.tiles > 0) {
        ActorRecordDesc level = BlinkingActorDesc("level");
        level.originX = kLevelX;
        level.originY = kLevelY;
        TileMatrixDesc matrix;
        matrix.name = "blink";
        matrix.names = {"blink"};
        for (int32_t i = 0; i < int32_t(options.tiles); i++) {
            const int32_t cell = kinds * i;
            // Stored relative to the level's origin: cell 0 at (-158, -118) becomes (-308, -228).
            matrix.tiles.push_back(TileDesc{i, 0, 0, CellX(cell) - kLevelX, CellY(cell) - kLevelY});
        }
        level.tiles = matrix;
        parts.AddActor(level);
    }
    ActorRecordDesc maker = BlinkingActorDesc("maker");
    maker.originX = 150;
    maker.originY = 100;
    parts.AddActor(maker);
    parts.AddActor(ViewActorDesc(320, 240, -160, -120));

    ActionSetDesc ball, wall;
    ball.name = "ball";
    wall.name = "wall";
    if (!options.ballTarget.empty()) {
        ActionRecordBytes hit;
        hit.Event(kEventCollision).Action(kActionScript).Target("Event Actor").Text(72, 520, "exHit");
        hit.EventName(options.ballTarget, 30);
        ball.records.emplace_back(hit);
        parts.AddScript("exHit", "{ hits++; }");
    }
    if (options.ask != TileLevelAsk::None) {
        ActionRecordBytes ask;
        ask.Event(kEventDraw).Action(kActionScript).Text(72, 520, "exFree");
        (options.ask == TileLevelAsk::BallsOwnPlace ? ball : wall).records.emplace_back(ask);
        std::string question = "CollisionFree(\"Event Actor\", x + 1, y)";
        if (options.ask == TileLevelAsk::WallsNameAtOwnPlace)
            question = "CollisionFree(\"wall\", x + 1, y)";
        else if (options.ask == TileLevelAsk::WallsLevelPlace)
            question = "CollisionFree(\"level\", " + std::to_string(kLevelX) + " + (cloneindex & 1), " +
                       std::to_string(kLevelY) + ")";
        parts.AddScript("exFree", "{ if (" + question + ") freePlaces++; }");
    }
    for (const ActionSetDesc* set : {&ball, &wall})
        if (!set->records.empty())
            parts.AddActionSet(*set);

    // Gives the x and y arguments as one text, with `i` the script's loop variable. For kinds 2
    // and kind 1, i = 79 is cell 159, at (-156, -116).
    auto cell = [&](int32_t kind) {
        const std::string k = std::to_string(kinds) + " * i + " + std::to_string(kind);
        return "-158 + 2 * ((" + k + ") % " + std::to_string(kColumns) + "), -118 + 2 * ((" + k + ") / " +
               std::to_string(kColumns) + ")";
    };
    std::string make;
    if (options.balls > 0)
        make += " for (i = 0; i < " + std::to_string(options.balls) +
                "; i++) CreateActor(\"ball\", \"blink\", \"(none)\", \"(none)\", " + cell(ballKind) + ", 1);";
    if (options.walls > 0)
        make += " for (i = 0; i < " + std::to_string(options.walls) +
                "; i++) CreateActor(\"wall\", \"blink\", \"(none)\", \"(none)\", " + cell(wallKind) + ", 1);";
    parts.AddDrawScriptSet("maker", "exFrame");
    // The items are made while `frames` is still 0, so the increment must follow that block. Mode
    // "w" leaves just the latest counts in the file.
    parts.AddScript("exFrame", "{ int i; FILE *f; if (frames == 0) {" + make +
                                   " } frames++; f = fopen(\"collide.txt\", \"w\");"
                                   " if (f) { fprintf(f, \"%d %d\\n\", frames, hits); fclose(f); } }");
    AddIntVariables(parts.game, {"frames", "hits", "freePlaces"});
    return parts.Bytes();
}

/*
 * Builds a game in which balls meet walls or one another, and which reports how often the
 * collision script ran. The options choose the pieces of script text: where the actors are
 * created, what a hit does and how the report is written. The actor "maker" runs exFrame on its
 * draw event; it creates the actors in its first run, then counts frames and writes the report.
 * Balls and walls carry the other scripts, and the counts pass between them through game
 * variables.
 */
#include "support/CollisionGame.h"

#include <string>

#include "actions/ActionRecord.h"
#include "support/GameParts.h"

std::vector<uint8_t> CollisionGameBytes(const CollisionGameOptions& options)
{
    GameParts parts;
    // An actor shows the sprite of its own name.
    const char* const sprites[] = {"ball", "wall", "maker"};
    for (uint32_t i = 0; i < 3; i++)
        parts.AddBlinkingSprite(sprites[i], i + 1, 2, 0xFF80C0FFu, 0xFF406080u);
    parts.AddBlinkAnimation("ball");
    for (const char* name : {"ball", "wall"}) {
        ActorRecordDesc a = BlinkingActorDesc(name);
        // Balls and walls come only from the script of "maker", as many as the options ask.
        a.createAtStartup = 0;
        parts.AddActor(a);
    }
    // Out of the balls' way.
    ActorRecordDesc maker = BlinkingActorDesc("maker");
    maker.originX = 150;
    maker.originY = 110;
    parts.AddActor(maker);
    parts.AddActor(ViewActorDesc(320, 240, -160, -120));
    ActionSetDesc ball;
    ball.name = "ball";
    // Without a handler or a CollisionFree question the ball's set stays empty, and an empty set
    // is not added below.
    if (options.handler != CollisionHandler::None) {
        ActionRecordBytes hit;
        hit.Event(kEventCollision).Action(kActionScript).Target("Event Actor").Text(72, 520, "exHit");
        // The pile has no walls, so a handler that names its partner must name the ball there.
        const char* target = options.layout == CollisionLayout::Pile ? "ball" : "wall";
        hit.EventName(options.handler == CollisionHandler::Named ? target : "Any Actor", 30);
        ball.records.emplace_back(hit);
        // A ball of the pile meets every other: it takes turns between two
        // places rather than stepping once a meeting.
        const char* jiggle = options.layout == CollisionLayout::Pile ? " x = hits & 1;" : " x = x + ((frames & 1) ? 1 : -1);";
        // Outside the pile a jiggle steps right when `frames` is odd and left when it is even.
        // With neither jiggle nor push the handler only counts.
        const char* response = options.response == CollisionResponse::Jiggle ? jiggle
                               : options.response == CollisionResponse::Push
                                   ? " PhysicalResponse(MOVE_EVENT_ACTOR_ONLY, USE_CALCULATED_MASS, 1, 1, 1, 1);"
                                   : "";
        parts.AddScript("exHit", std::string("{ hits++;") + response + " }");
    }
    ActionSetDesc wall;
    wall.name = "wall";
    // The same record goes to both sets, so each ball and each wall asks about the place one pixel
    // to its right.
    if (options.askCollisionFree) {
        ActionRecordBytes ask;
        ask.Event(kEventDraw).Action(kActionScript).Text(72, 520, "exFree");
        ball.records.emplace_back(ask);
        wall.records.emplace_back(ask);
        parts.AddScript("exFree", "{ if (CollisionFree(\"Event Actor\", x + 1, y)) freePlaces++; }");
    }
    for (const ActionSetDesc* set : {&ball, &wall})
        if (!set->records.empty())
            parts.AddActionSet(*set);
    // Cell k of the lattice, rows from the view's top left corner.
    const int32_t step = options.spacing < 2 ? 2 : options.spacing;
    // The step is at least 2, so this does not divide by zero. A spacing above 316 would give 0
    // columns, by which the script then divides, so it must stay at or below that.
    const std::string columns = std::to_string(316 / step);
    // The text holds two arguments, x and y. With a step of 20 there are 15 columns, and cell 17
    // lies in column 2 of row 1, at (-118, -98).
    const std::string cell = "-158 + " + std::to_string(step) + " * (k % " + columns + "), -118 + " +
                             std::to_string(step) + " * (k / " + columns + ")";
    std::string make;
    switch (options.layout) {
    case CollisionLayout::Apart:
        // Pair i takes cells 2i and 2i + 1, so n pairs fill 2n cells.
        make = "k = 2 * i; CreateActor(\"ball\", \"blink\", \"(none)\", \"(none)\", " + cell +
               ", 1); k = 2 * i + 1; CreateActor(\"wall\", \"blink\", \"(none)\", \"(none)\", " + cell + ", 1);";
        break;
    case CollisionLayout::OnWalls:
        // Both actors get the same cell, so each pair overlaps from the start.
        make = "k = i; CreateActor(\"ball\", \"blink\", \"(none)\", \"(none)\", " + cell +
               ", 1); CreateActor(\"wall\", \"blink\", \"(none)\", \"(none)\", " + cell + ", 1);";
        break;
    case CollisionLayout::Pile:
        // Here `pairs` is simply the number of balls, all created at (0, 0).
        make = "CreateActor(\"ball\", \"blink\", \"(none)\", \"(none)\", 0, 0, 1);";
        break;
    }
    // The buffer must hold the whole line and its ending zero: "100 2500" with its newline needs
    // 10 bytes.
    const std::string buffer = options.reportBuffer ? " char line[" + std::to_string(options.reportBuffer) + "];" : "";
    const std::string report = options.reportBuffer ? "sprintf(line, \"%d %d\\n\", frames, hits); fputs(line, f);"
                                                    : "fprintf(f, \"%d %d\\n\", frames, hits);";
    // The memory limit is set before the first actor is created. The file is opened with "w" each
    // time, so it holds just the latest counts.
    std::string frame = "if (frames == 0) { " + GameMemLimitStatement(options.maxGameMem) + " for (i = 0; i < " +
                        std::to_string(options.pairs) + "; i++) { " + make +
                        " } } frames++; f = fopen(\"collide.txt\", \"w\"); if (f) { " + report + " fclose(f); } ";
    // The body has to be complete before it is handed over; the declarations are put in front of
    // the result below.
    if (options.keptFile)
        frame = parts.KeptFileFirst(kCollisionKeptText, frame);
    parts.AddDrawScriptSet("maker", "exFrame");
    parts.AddScript("exFrame", std::string("{ int i, k; FILE *f;") + buffer + " " + frame + "}");
    // freePlaces is added even when no script asks for free places, and then stays unused.
    AddIntVariables(parts.game, {"frames", "hits", "freePlaces"});
    return parts.Bytes();
}

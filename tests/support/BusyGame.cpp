/*
 * Builds the bytes of a game whose actors, scripts and media files are put together through
 * GameParts. The "conductor" carries two scripts: exStart runs on its create event and starts the
 * sounds and the movers, exFrame runs on its draw event and counts frames up to the end. The two
 * share the game's variables, and the file names in exStart must match the embedded files added at
 * the end.
 */
#include "support/BusyGame.h"

#include <string>

#include "actions/ActionRecord.h"
#include "support/AudioFixtures.h"
#include "support/GameParts.h"

// In exStart, 20 steps of 0.314 make 6.28, about one full turn, so the movers are spread evenly on
// a ring of radius 100. Each target is the start negated: mover 0 goes from (100, 0) to (-100, 0).
std::vector<uint8_t> BusyGameBytes(uint32_t endAtFrame)
{
    GameParts parts;
    parts.AddBlinkingSprite("walker", 1, 8, 0xFF80C0FFu, 0xFF406080u);
    parts.AddBlinkingSprite("rock", 2, 40, 0xFF808080u, 0xFF606060u);
    parts.AddBlinkAnimation("walker");

    ActorRecordDesc walker = BlinkingActorDesc("walker");
    // Walkers come only from the CreateActor calls in exStart.
    walker.createAtStartup = 0;
    parts.AddActor(walker);
    parts.AddActor(BlinkingActorDesc("rock"));
    ActorRecordDesc conductor;
    conductor.name = "conductor";
    parts.AddActor(conductor);
    parts.AddActor(ViewActorDesc(320, 240, -160, -120));

    ActionSetDesc set;
    set.name = "conductor";
    ActionRecordBytes start, frame;
    start.Action(kActionScript).Target("Event Actor").Event(kEventCreate).Text(72, 520, "exStart");
    frame.Action(kActionScript).Target("Event Actor").Event(kEventDraw).Text(72, 520, "exFrame");
    set.records.emplace_back(start);
    set.records.emplace_back(frame);
    parts.AddActionSet(set);
    // The movers start on a ring round the rock and cross to the far side.
    parts.AddScript("exStart", "{ int i; Actor *a; PlayMusic(\"tune.wav\", 0.5, 0); PlaySound(\"beep.wav\", 0.5, 1);"
                               " for (i = 0; i < 20; i++) {"
                               " a = CreateActor(\"walker\", \"blink\", \"(none)\", \"(none)\","
                               " 100 * cos(i * 0.314), 100 * sin(i * 0.314), 1);"
                               " MoveTo(a->clonename, -100 * cos(i * 0.314), -100 * sin(i * 0.314), 2,"
                               " \"Game Center\", \"rock\"); }"
                               " started = 1; }");
    // The count goes up before the test, so an endAtFrame of 1 ends the game at the first draw
    // event, and 0 does not match as the count rises from 1.
    parts.AddScript("exFrame", "frames++; if (frames == " + std::to_string(endAtFrame) + ") ExitGame();");
    // The scripts use both names without declaring them, so the game has to supply them.
    AddIntVariables(parts.game, {"started", "frames"});

    // A quarter of a second of music, looped, and a tenth of a second of a
    // sound, mono at 11,025 frames a second.
    parts.package.files.push_back(
        EmbeddedMusic("tune.wav", WavFile(SineSamples(2756, 11025, 330, 6000, 1), 11025, 1)));
    parts.package.files.push_back(
        EmbeddedSound("beep.wav", WavFile(SineSamples(1102, 11025, 880, 6000, 1), 11025, 1), SoundPacking::Nrv2b));
    return parts.Bytes();
}

#include "support/DemoGame.h"

#include <cmath>

#include "actions/ActionRecord.h"
#include "sprite/GxResource.h"
#include "support/ActionSetWriter.h"
#include "support/ActorRecordWriter.h"
#include "support/AudioFixtures.h"
#include "support/GameFileWriter.h"
#include "support/PathRecordWriter.h"
#include "support/ScriptRecordWriter.h"

namespace {

constexpr uint32_t kClear = 0x00000000u;

uint32_t Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

FrameImage Blank(int w, int h)
{
    FrameImage img;
    img.width = w;
    img.height = h;
    img.argb.assign(static_cast<size_t>(w) * h, kClear);
    return img;
}

// The ship, 24 x 16, nose to the right; the flame at its tail flickers
// between the two frames.
FrameImage ShipFrame(int frame)
{
    FrameImage img = Blank(24, 16);
    for (int y = 0; y < 16; y++) {
        // The hull narrows from the tail (x 4) to the nose (x 23).
        int half = 8 - std::abs(y * 2 - 15) / 2;
        int start = 4, end = 4 + half * 5 / 2;
        for (int x = start; x <= end && x < 24; x++)
            img.At(x, y) = Argb(200, 205, 215);
    }
    for (int y = 6; y <= 9; y++)
        for (int x = 12; x <= 15; x++)
            img.At(x, y) = Argb(60, 200, 240);
    uint32_t flame = frame == 0 ? Argb(255, 140, 30) : Argb(255, 230, 80);
    int length = frame == 0 ? 4 : 3;
    for (int y = 6; y <= 9; y++)
        for (int x = 4 - length; x < 4; x++)
            img.At(x, y) = flame;
    return img;
}

// A rock, 16 x 16: a brown disk whose dark notch turns a quarter a frame.
FrameImage RockFrame(int frame)
{
    FrameImage img = Blank(16, 16);
    const double angle = frame * M_PI / 2;
    const double nx = 7.5 + 4.5 * std::cos(angle), ny = 7.5 + 4.5 * std::sin(angle);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            double dx = x - 7.5, dy = y - 7.5;
            if (dx * dx + dy * dy > 7.6 * 7.6)
                continue;
            double ex = x - nx, ey = y - ny;
            img.At(x, y) = ex * ex + ey * ey < 5 ? Argb(70, 45, 25) : Argb(150, 100, 60);
        }
    return img;
}

// A star, 3 x 3: a bright cross, then a dim dot.
FrameImage StarFrame(int frame)
{
    FrameImage img = Blank(3, 3);
    if (frame == 0) {
        for (int i = 0; i < 3; i++)
            img.At(1, i) = img.At(i, 1) = Argb(255, 255, 220);
    } else {
        img.At(1, 1) = Argb(150, 150, 180);
    }
    return img;
}

// The score's font: 3 x 5 glyphs drawn two pixels a dot, for the codes 32
// (space) to 90 ('Z'); characters the demo never shows are blank.
const char* const kGlyphs[][2] = {
    {"0", "111101101101111"}, {"1", "010110010010111"}, {"2", "111001111100111"}, {"3", "111001111001111"},
    {"4", "101101111001001"}, {"5", "111100111001111"}, {"6", "111100111101111"}, {"7", "111001001001001"},
    {"8", "111101111101111"}, {"9", "111101111001111"}, {"S", "111100111001111"}, {"C", "111100100100111"},
    {"O", "111101101101111"}, {"R", "110101110101101"}, {"E", "111100110100111"}, {":", "000010000010000"},
};
constexpr uint32_t kFirstCode = 32, kLastCode = 90;
constexpr int kGlyphAdvance = 8, kLineHeight = 12;

SpriteActionRecord FontGlyphs()
{
    SpriteActionRecord glyphs{"NONE", 1, {}};
    for (uint32_t code = kFirstCode; code <= kLastCode; code++) {
        const char* dots = nullptr;
        for (const auto& g : kGlyphs)
            if (static_cast<uint32_t>(g[0][0]) == code)
                dots = g[1];
        FrameImage img = Blank(dots ? 6 : 0, dots ? 10 : 0);
        if (dots)
            for (int i = 0; i < 15; i++)
                if (dots[i] == '1')
                    for (int dy = 0; dy < 2; dy++)
                        for (int dx = 0; dx < 2; dx++)
                            img.At((i % 3) * 2 + dx, (i / 3) * 2 + dy) = Argb(255, 220, 90);
        FrameRecord f = FrameRecord::FromImage(img, 0, 0);
        f.deltaX = kGlyphAdvance;
        f.deltaY = code == kFirstCode ? kLineHeight : 0;
        glyphs.frames.push_back(f);
    }
    return glyphs;
}

// A closed loop through eight points around (0, 0), once every 96 frames.
PathRecordDesc Orbit(const std::string& name, double rx, double ry)
{
    PathRecordDesc p;
    p.name = name;
    for (int i = 0; i <= 8; i++) {
        double a = i * M_PI / 4;
        p.keys.push_back(PathKeyDesc{rx * std::sin(a), ry * (1 - std::cos(a)), 0, 0, 0, 0, uint16_t(i * 12)});
    }
    return p;
}

ActionRecordBytes On(int32_t event)
{
    ActionRecordBytes r;
    r.Event(event);
    return r;
}

SpriteActionRecord Action(const std::string& name, uint32_t id, int frames, FrameImage (*draw)(int))
{
    SpriteActionRecord a{name, id, {}};
    for (int i = 0; i < frames; i++)
        a.frames.push_back(FrameRecord::FromImage(draw(i), 0, 0));
    return a;
}

// One global animation record of the game file: a sprite action of the
// vault shown at a rate.
AnimationRecord Animation(const std::string& name, const std::string& source, int16_t rate)
{
    AnimationRecord r;
    r.key = name;
    r.name = name;
    r.source = source;
    r.params[0] = 1;
    r.params[1] = 1;
    r.params[6] = rate;
    return r;
}

} // namespace

DemoGame MakeDemoGame()
{
    DemoGame demo;
    PackageDescription& p = demo.package;

    // The vault: one sprite resource per actor name, named as the actor.
    VaultWriter& v = p.vault;
    v.Add("ship", kGxTagSprite, v.SpriteBody("ship", 1, {Action("fly", 1, 2, ShipFrame)}));
    v.Add("rock", kGxTagSprite, v.SpriteBody("rock", 2, {Action("spin", 2, 4, RockFrame)}));
    v.Add("star", kGxTagSprite, v.SpriteBody("star", 3, {Action("twinkle", 3, 2, StarFrame)}));

    // Screen places, turned into game places around the view's centre.
    const int cx = demo.width / 2, cy = demo.height / 2;
    demo.actors = {{"ship", 0, 40 - cx, 112 - cy}};
    const int rocks[][2] = {{150, 40}, {210, 170}, {260, 90}, {120, 190}};
    for (int i = 0; i < 4; i++)
        demo.actors.push_back({"rock", i, rocks[i][0] - cx, rocks[i][1] - cy});
    for (int i = 0; i < 12; i++)
        demo.actors.push_back({"star", i, (i * 97 + 13) % 310 + 3 - cx, (i * 53 + 29) % 230 + 3 - cy});

    GameDescription g;
    g.version = 55;
    g.animations = {Animation("fly", "ship.bmp", 8), Animation("spin", "rock.bmp", 6),
                    Animation("twinkle", "star.bmp", 3)};
    GameStrings strings(g.version, v.MinorVersion());
    const char* animationOf[] = {"fly", "spin", "twinkle"};
    for (const DemoActor& a : demo.actors) {
        ActorRecordDesc r;
        r.name = a.name;
        r.cloneIndex = a.clone;
        r.originX = a.x;
        r.originY = a.y;
        const char* animation = a.name == "ship" ? animationOf[0] : a.name == "rock" ? animationOf[1] : animationOf[2];
        AnimationEntryDesc entry;
        entry.globalName = animation;
        r.animations.push_back(entry);
        r.initialAnimation = animation;
        r.depth = a.name == "star" ? 0 : a.name == "rock" ? 1 : 2;
        if (a.name == "rock")
            r.xPath = r.yPath = "orbit";
        g.actors.push_back(IndexedRecord{a.name + "." + std::to_string(a.clone), WriteActorRecord(r, strings)});
    }
    // The view: the screen's window on the game, centred on (0, 0).
    g.actors.push_back(
        IndexedRecord{"view.0", WriteActorRecord(ViewActorDesc(demo.width, demo.height, -cx, -cy), strings)});

    GamePropertiesRecord& props = g.properties;
    props.width = demo.width;
    props.height = demo.height;
    props.fps = demo.fps;
    props.gameTitle = demo.title;
    props.backgroundColour = demo.background;
    props.showCursor = 1;
    props.pauseOnFocusLoss = 1;
    props.quitOnEscape = 1;

    // The ship's handlers. An arrow key gives the ship a velocity of 3
    // pixels a frame in its direction and its release takes it away (both
    // by scripts, below); every frame the ship is held inside the window;
    // hitting a rock plays a sound and puts the ship back where it was a
    // frame before; every two seconds a star is left behind it, circling.
    // The ship flies without paths: putting back a path's actor restores
    // its path position too, which after a release and a new press belongs
    // to an older path and would throw the ship by the older path's length.
    const int32_t kRight = 275, kLeft = 276, kUp = 273, kDown = 274;
    const struct {
        int32_t key;
        const char* script;
        int vx, vy;
    } moves[] = {{kRight, "exEast", 3, 0}, {kLeft, "exWest", -3, 0}, {kUp, "exNorth", 0, -3}, {kDown, "exSouth", 0, 3}};
    ActionSetDesc ship;
    ship.name = "ship";
    for (const auto& m : moves) {
        ActionRecordBytes go = On(kEventKeyDown).Key(m.key).U8(44, 1);
        go.Action(kActionScript).Text(72, 520, m.script);
        ship.records.emplace_back(go);
        ActionRecordBytes stop = On(kEventKeyUp).Key(m.key);
        stop.Action(kActionScript).Text(72, 520, "exStop");
        ship.records.emplace_back(stop);
        ScriptRecordDesc fly;
        fly.name = m.script;
        fly.text = "xvelocity = " + std::to_string(m.vx) + "; yvelocity = " + std::to_string(m.vy) + ";";
        g.scripts.push_back(IndexedRecord{fly.name, WriteScriptRecord(fly, strings)});
    }
    ScriptRecordDesc stop;
    stop.name = "exStop";
    stop.text = "xvelocity = 0; yvelocity = 0;";
    g.scripts.push_back(IndexedRecord{stop.name, WriteScriptRecord(stop, strings)});
    // The window in game places (the view is centred on (0, 0)) less the
    // ship's 24 x 16.
    ActionRecordBytes inside = On(kEventDraw);
    inside.Action(kActionScript).Text(72, 520, "exInside");
    ship.records.emplace_back(inside);
    ScriptRecordDesc insideScript;
    insideScript.name = "exInside";
    const std::string left = std::to_string(-cx), right = std::to_string(cx - 24);
    const std::string top = std::to_string(-cy), bottom = std::to_string(cy - 16);
    insideScript.text = "if (x < " + left + ") x = " + left + "; if (x > " + right + ") x = " + right + "; if (y < " +
                        top + ") y = " + top + "; if (y > " + bottom + ") y = " + bottom + ";";
    g.scripts.push_back(IndexedRecord{insideScript.name, WriteScriptRecord(insideScript, strings)});
    ActionRecordBytes hit = On(kEventCollision).EventName("rock");
    hit.Action(kActionPlaySound).U8(72, 0).Text(73, 257, "hit.wav").U16(330, 100).U16(332, 1).U16(336, 0);
    ship.records.emplace_back(hit);
    ActionRecordBytes back = On(kEventCollision).EventName("rock");
    back.Action(kActionToAnteriorPosition).Target("Event Actor");
    ship.records.emplace_back(back);
    // Every hit also counts a point and shows the points in the score
    // text: a script action (the script is below).
    ActionRecordBytes count = On(kEventCollision).EventName("rock");
    count.Action(kActionScript).Text(72, 520, "exScore");
    ship.records.emplace_back(count);
    ActionRecordBytes timer = On(kEventCreate);
    timer.Action(kActionCreateTimer).Target("Event Actor").Text(72, 32, "trail").U32(104, 2000);
    ship.records.emplace_back(timer);
    ActionRecordBytes trail = On(kEventTimer).EventName("trail");
    trail.Action(kActionCreateActor).Text(72, 32, "star").Text(104, 32, "twinkle").Text(168, 32, "small orbit");
    trail.U32(596, static_cast<uint32_t>(-12)).U32(600, 4);
    ship.records.emplace_back(trail, true);
    // The trail timer as the game file defines it: every two seconds, for
    // ever. The points the score shows are a game variable of the group
    // "demo" (saved with saveVars); the collision's script counts them and
    // writes them into the score actor's text.
    TimerRecord trailTimer;
    trailTimer.name = "trail";
    trailTimer.interval = 2000;
    g.timers.push_back(trailTimer);
    VariableRecord points;
    points.name = "points";
    points.type = 0;
    points.size = 4;
    points.group = "demo";
    g.variables.push_back(points);
    g.actionSets.push_back(IndexedRecord{"ship", WriteActionSetRecord(ship, strings)});
    ScriptRecordDesc scoreScript;
    scoreScript.name = "exScore";
    scoreScript.text = "points = points + 1; sprintf(score.text, \"SCORE: %d\", points);";
    scoreScript.references = {"score"};
    g.scripts.push_back(IndexedRecord{scoreScript.name, WriteScriptRecord(scoreScript, strings)});

    for (const PathRecordDesc& path : {Orbit("orbit", 24, 18), Orbit("small orbit", 5, 5)})
        g.paths.push_back(IndexedRecord{path.name, WritePathRecord(path, strings)});

    // The score, top left, in the demo's own font.
    v.Add("score font", kGxTagFont, v.FontBody("score font", 4, {FontGlyphs()}, kFirstCode, 0, kFirstCode));
    ActorRecordDesc score;
    score.name = "score";
    score.originX = 8 - cx;
    score.originY = 6 - cy;
    ActorTextDesc text;
    text.text = "SCORE: 0";
    text.font = "score font";
    text.firstChar = static_cast<uint16_t>(kFirstCode);
    text.charCount = static_cast<uint16_t>(kLastCode - kFirstCode + 1);
    score.text = text;
    score.depth = 3;
    g.actors.push_back(IndexedRecord{"score.0", WriteActorRecord(score, strings)});
    demo.actors.push_back({"score", 0, score.originX, score.originY});

    // The sound of a hit, embedded in the packed form of packaged games: a
    // fifth of a second at 40 % of full scale (amplitudes are in sample
    // units).
    const double hitAmplitude = 0.4 * 32767;
    p.files.push_back(EmbeddedSound("hit.wav", WavFile(SineSamples(4410, 22050, 660, hitAmplitude, 1), 22050, 1),
                                    SoundPacking::Nrv2b));

    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {v.MinorVersion(), false});
    return demo;
}

std::vector<uint8_t> DemoPackageBytes()
{
    return WritePackage(MakeDemoGame().package);
}

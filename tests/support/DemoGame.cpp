#include "support/DemoGame.h"

#include <cmath>

#include "sprite/GxResource.h"
#include "support/ActorRecordWriter.h"
#include "support/GameFileWriter.h"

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

ActionRecord Action(const std::string& name, uint32_t id, int frames, FrameImage (*draw)(int))
{
    ActionRecord a{name, id, {}};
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
        g.actors.push_back(IndexedRecord{a.name + "." + std::to_string(a.clone), WriteActorRecord(r, strings)});
    }
    // The view: the screen's window on the game, centred on (0, 0).
    ActorRecordDesc view;
    view.name = "view";
    view.type = 3;
    view.width = demo.width;
    view.height = demo.height;
    view.originX = -cx;
    view.originY = -cy;
    g.actors.push_back(IndexedRecord{"view.0", WriteActorRecord(view, strings)});

    GamePropertiesRecord& props = g.properties;
    props.width = demo.width;
    props.height = demo.height;
    props.fps = demo.fps;
    props.gameTitle = demo.title;
    props.backgroundColour = demo.background;
    props.showCursor = 1;
    props.pauseOnFocusLoss = 1;
    props.quitOnEscape = 1;

    // Keyboard control, collisions with their sound, the spawn timer and the
    // score text arrive with the action sets, the scene objects and the
    // script binding; their records go into g here.

    p.gameVersion = g.version;
    p.gameFile = WriteGameFile(g, {v.MinorVersion(), false});
    return demo;
}

std::vector<uint8_t> DemoPackageBytes()
{
    return WritePackage(MakeDemoGame().package);
}

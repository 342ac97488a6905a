// The math, drawing, time and device built-ins: angles and vectors against
// libm, rand against std::mt19937 in the same state, the canvas built-ins on
// a canvas actor's pixels, getTime against glibc's calendar, and the device
// texts of Linux.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <random>

#include "foundation/Random.h"
#include "interpreter/machine/vm.h"
#include "scriptapi/MathDrawApi.h"
#include "scriptapi/ScriptTestSupport.h"
#include "sprite/GxCanvasResource.h"
#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"
#include "support/ReferenceMt19937.h"

namespace {


// Reference angle in degrees, counter-clockwise with y growing downward, hence y1 - y2. From (0,
// 0) to (0, 10), atan2(-10, 0) gives -90, which the last step turns into 270. Two equal points
// give atan2(0, 0), which is 0.
double LibmDirection(double x1, double y1, double x2, double y2)
{
    double d = std::atan2(y1 - y2, x2 - x1) / (4 * std::atan(1.0)) * 180;
    return d < 0 ? d + 360 : d;
}

class MathDrawTest : public ScriptTest {
protected:
    // The resource goes into the vault under the same name the actor is made with, before the
    // actor exists. The fill is a raw 32-bit pixel, alpha in the top byte, written over all w * h
    // pixels.
    Actor* MakeCanvas(const char* name, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t fill)
    {
        auto* r = new GxCanvasResource(EngineString(name), w, h);
        for (int32_t i = 0; i < w * h; i++)
            r->block.pixels[i] = fill;
        engine->vault->AddResource(r);
        Actor* a = Make(name, kActorCanvas, w, h);
        a->SetPos(x, y, 0);
        return a;
    }
    // Compiles and runs one script with the given event and collision actors. The current-actor
    // globals are set only after a successful compile and cleared after the run, so nothing leaks
    // into the next call. A failed ASSERT leaves only this helper; the calling test goes on.
    void Run(const std::string& text, Actor* event, Actor* collide = nullptr)
    {
        Script* s = Compile(text);
        ASSERT_EQ(s->compiledOK, 1) << text << CompileMessages;
        CurrentEventActor = event;
        CurrentCollideActor = collide;
        s->Execute(event, collide);
        CurrentEventActor = CurrentCollideActor = nullptr;
    }
    // Pixels lie row by row, so the index is y * width + x. There is no bounds check: callers must
    // pass a point inside the canvas.
    static uint32_t Pixel(Actor* a, int32_t x, int32_t y)
    {
        GxCanvasPixels& p = a->canvasResource->block;
        return p.pixels[y * p.width + x];
    }
    // The scripts go first, while the state of the base fixture still stands.
    void TearDown() override
    {
        TearDownScripts();
        ScriptTest::TearDown();
    }
};

} // namespace

TEST_F(MathDrawTest, AnglesAndRounding)
{
    struct Case {
        const char* expression;
        double value;
    };
    // The rounding rows pin halves going up, toward positive infinity: round(-2.5) is -2, where
    // std::round would give -3. The direction rows pin y growing downward, so a target below the
    // origin is at 270.
    const Case cases[] = {
        {"direction(0, 0, 10, 0)", 0},      {"direction(0, 0, 0, 10)", 270},   {"direction(0, 0, 0, -10)", 90},
        {"direction(0, 0, -10, 0)", 180},   {"direction(0, 0, 10, -10)", 45},  {"direction(3, 3, 3, 3)", 0},
        {"direction(0, 0, -1, 1)", 225},    {"round(2.5)", 3},                 {"round(-2.5)", -2},
        {"round(-2.6)", -3},                {"round(2.4999)", 2},              {"sign(-0.0)", 0},
        {"sign(-3)", -1},                   {"sign(1e-300)", 1},               {"abs(-2.5)", 2.5},
        {"min(2, 3)", 2},                   {"max(2, 3)", 3},                  {"distance(0, 0, 3, 4)", 5},
        {"radtodeg(degtorad(90))", 90},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Eval(c.expression), c.value, 1e-9) << c.expression;
    // Negative zero equals zero in a comparison, so only the sign bit shows whether abs cleared
    // it.
    EXPECT_FALSE(std::signbit(Eval("abs(-0.0)")));
    // Points all round against libm.
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(-1000, 1000);
    for (int i = 0; i < 200; i++) {
        double x1 = d(gen), y1 = d(gen), x2 = d(gen), y2 = d(gen);
        char e[160];
        // Seventeen significant digits bring a double back exactly, so the script parses the same
        // four values that the reference gets.
        std::snprintf(e, sizeof e, "direction(%.17g, %.17g, %.17g, %.17g)", x1, y1, x2, y2);
        EXPECT_DOUBLE_EQ(Eval(e), LibmDirection(x1, y1, x2, y2)) << e;
        // The expected value is spelled out from floor and ceil: for -2.5 the floor is -3, the
        // remainder is 0.5, not below a half, so the result is the ceiling, -2.
        EXPECT_EQ(RoundHalfUp(x1), x1 - std::floor(x1) < 0.5 ? std::floor(x1) : std::ceil(x1));
    }
    // NaN and huge doubles pass through without a fault.
    EXPECT_TRUE(std::isnan(Eval("round(sqrt(-1.0))")));
    // NaN is neither zero nor positive, and the built-in answers -1 for it.
    EXPECT_EQ(Eval("sign(sqrt(-1.0))"), -1);
    // Both differences are 1e308, still finite, and the angle depends only on their ratio. A
    // calculation that squared them would overflow to infinity.
    EXPECT_DOUBLE_EQ(Eval("direction(0, 0, 1e308, -1e308)"), 45);
}

TEST_F(MathDrawTest, VectorAddInPlaceAndRefusedPointers)
{
    Actor* a = Make("ball");
    engine->running = 1;
    // The unit vectors at 0 and 90 degrees add up to length sqrt(2) at 45 degrees. The script
    // copies the results into the event actor's x and y, where the host can read them.
    Run("double an, mg; an = 0; mg = 1; vectoradd(&an, &mg, 90, 1); x = an; y = mg;", a);
    EXPECT_NEAR(a->vars->x, 45, 1e-9);
    EXPECT_NEAR(a->vars->y, std::sqrt(2.0), 1e-12);
    double an = 30, mg = 2;
    // The same sum called directly from C++: both arguments are inputs and also receive the
    // result.
    VectorAddPolar(an, mg, 200, 3);
    double r1 = 30 * M_PI / 180, r2 = 200 * M_PI / 180;
    // The y part is negated because screen y grows downward; LibmDirection flips it back when it
    // takes the angle.
    double vx = 2 * std::cos(r1) + 3 * std::cos(r2), vy = -(2 * std::sin(r1) + 3 * std::sin(r2));
    EXPECT_NEAR(mg, std::hypot(vx, vy), 1e-12);
    EXPECT_NEAR(an, LibmDirection(0, 0, vx, vy), 1e-9);
    // NULL, and a pointer with room for less than a double, are refused.
    Run("double mg; int small; mg = 5; small = 7; vectoradd(NULL, &mg, 90, 1); x = mg;"
        "vectoradd((double *)&small, &mg, 90, 1); y = mg + small;",
        a);
    // The refused call with NULL left the magnitude at 5, even though its other pointer was good.
    EXPECT_EQ(a->vars->x, 5);
    // 5 + 7: after the second refusal neither the magnitude nor the small int has changed.
    EXPECT_EQ(a->vars->y, 12);
}

TEST_F(MathDrawTest, RandDrawsTheGeneratorsSequence)
{
    random_seed(1234);
    // The reference starts from the same seed, so the two sequences match only while each rand
    // call takes one draw.
    std::mt19937 ref = ReferenceMt19937(1234);
    for (int i = 0; i < 50; i++) {
        double v = Eval("rand(10)");
        // The scaled draw passes through float before it is multiplied by 10, and the cast must
        // stay for exact equality. It also rounds the largest draws up to 1.0, which is why the
        // upper bound below includes 10.
        double expected = double(float(double(ref()) * 2.3283064365386963e-10)) * 10;
        // ASSERT stops at the first mismatch, because after one missed or extra draw all later
        // comparisons would be out of step.
        ASSERT_EQ(v, expected) << i;
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 10);
    }
}

TEST_F(MathDrawTest, PenAndPixelsOfTheEventActorsCanvas)
{
    engine->running = 1;
    Actor* c = MakeCanvas("board", 0, 0, 32, 16, 0);
    // The fourth setpen argument is transparency, so 0 gives alpha 0xFF in the pixels checked
    // below.
    Run("setpen(255, 0, 0, 0, 1); putpixel(3, 4); moveto(0, 10); lineto(9, 10);", c);
    EXPECT_EQ(Pixel(c, 3, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(c, 5, 10), 0xFFFF0000u);
    // A pen of size 1 must not spill into the row under the line.
    EXPECT_EQ(Pixel(c, 5, 11), 0u);
    Run("savecanvas(); erase(0, 0, 255, 0.5);", c);
    // Transparency 0.5 becomes alpha 0x7F, 127.5 cut down to 127. The old red is gone entirely:
    // erase replaces pixels and does not blend.
    EXPECT_EQ(Pixel(c, 3, 4), 0x7F0000FFu);
    Run("restorecanvas();", c);
    EXPECT_EQ(Pixel(c, 3, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(c, 0, 0), 0u);
    // A restore uses up the saved copy, so the next one finds none.
    EXPECT_EQ(c->canvasResource->block.saved, nullptr);
    // Restoring without a saved copy only refreshes; a sprite actor has no canvas.
    Run("restorecanvas();", c);
    EXPECT_EQ(Pixel(c, 3, 4), 0xFFFF0000u);
    Actor* s = Make("ball");
    // There is no pixel to compare here; the check is that the script compiles and each built-in
    // returns.
    Run("setpen(1, 2, 3, 0, 4); putpixel(1, 1); savecanvas(); restorecanvas(); erase(1, 1, 1, 0);", s);
    // Out of the canvas and absurd pens cost nothing.
    Run("setpen(255, 255, 255, 0, 2147483647); putpixel(-2147483647 - 1, 2147483647);"
        "moveto(-2147483647 - 1, 0); lineto(2147483647, 2147483647);",
        c);
}

TEST_F(MathDrawTest, DrawFromCopiesAnActorOntoTheCanvas)
{
    engine->running = 1;
    Actor* c = MakeCanvas("board", 0, 0, 40, 40, 0xFF000000u);
    MakeCanvas("stamp", 100, 100, 4, 4, 0xFF00FF00u);
    // Brings the composite transforms up to date with the positions just set, before anything is
    // drawn from them.
    render->tree->UpdateAll();
    Run("draw_from(\"stamp\", 10, 20, 1);", c);
    EXPECT_EQ(Pixel(c, 10, 20), 0xFF00FF00u);
    // The position is the top left corner of the copy: 4 pixels from (10, 20) end at (13, 23), so
    // x = 14 and x = 9 must keep the background.
    EXPECT_EQ(Pixel(c, 13, 23), 0xFF00FF00u);
    EXPECT_EQ(Pixel(c, 14, 20), 0xFF000000u);
    EXPECT_EQ(Pixel(c, 9, 20), 0xFF000000u);
    Run("draw_from(\"stamp\", 0, 0, 2);", c);
    // Scale 2 makes the stamp 8 x 8, covering 0 to 7 on both axes.
    EXPECT_EQ(Pixel(c, 7, 7), 0xFF00FF00u);
    EXPECT_EQ(Pixel(c, 8, 8), 0xFF000000u);
    // Nothing drawn: "screen", a negative or NaN scale, no actor, NULL.
    Run("erase(0, 0, 0, 0); draw_from(\"screen\", 0, 0, 1); draw_from(\"stamp\", 0, 0, -1);"
        "draw_from(\"stamp\", 0, 0, sqrt(-1.0)); draw_from(\"nobody\", 0, 0, 1); draw_from(NULL, 0, 0, 1);"
        "draw_from(\"stamp\", 2147483647, -2147483647 - 1, 1e300);",
        c);
    for (int32_t y = 0; y < 40; y++)
        for (int32_t x = 0; x < 40; x++)
            ASSERT_EQ(Pixel(c, x, y), 0xFF000000u) << x << "," << y;
    // The source keeps its place on screen.
    Actor* stamp = AsActor(engine->FindActor(EngineString("stamp"), true, false, false));
    ASSERT_NE(stamp, nullptr);
    // Composite positions are fixed point, so 100 pixels are 100 * kGxFixedOne.
    EXPECT_EQ(stamp->ImageNode()->compositeTransform.x, 100 * kGxFixedOne);
}

TEST_F(MathDrawTest, ScreenAndActorCoordinates)
{
    engine->running = 1;
    Actor* c = MakeCanvas("board", 40, 30, 10, 10, 0);
    render->tree->UpdateAll();
    Run("int sx, sy; sx = 2; sy = 3; actor_to_screen(&sx, &sy); x = sx; y = sy;"
        "screen_to_actor(&sx, &sy); xprevious = sx; yprevious = sy;"
        "actor_to_screen(NULL, &sy); screen_to_actor(&sx, NULL); textNumber = sx + sy;",
        c);
    EXPECT_EQ(c->vars->xprevious, 2);
    EXPECT_EQ(c->vars->yprevious, 3);
    // With NULL for one pointer, the other coordinate must stay as it was: 2 + 3.
    EXPECT_EQ(c->vars->textNumber, 5);
    GxImage* node = c->ImageNode();
    // Widened to 64 bits before the multiplication, then shifted down to whole pixels: a node 40
    // pixels across puts the actor's column 2 at 42.
    EXPECT_EQ(c->vars->x, double((int64_t(2) * kGxFixedOne + node->compositeTransform.x) >> kGxFixedShift));
    EXPECT_EQ(c->vars->y, double((int64_t(3) * kGxFixedOne + node->compositeTransform.y) >> kGxFixedShift));
}

TEST_F(MathDrawTest, GetTimeIsTheLocalTimeReadAsUniversalTime)
{
    const char* saved = getenv("TZ");
    // Copied at once, since the setenv calls below may invalidate the pointer getenv returned.
    std::string previous = saved ? saved : "";
    // The last two zones are off UTC by a half hour as well as whole hours, so an offset handled
    // only in hours would fail.
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns"}) {
        setenv("TZ", zone, 1);
        tzset();
        // Declared in a run of their own, so the symbols outlive it and Eval can read them later.
        ASSERT_TRUE(RunText("stTime t_probe; long t_year, t_mon, t_mday, t_hour, t_min, t_sec, t_wday, t_yday;"
                            "unsigned long t_utc;"));
        std::time_t before = std::time(nullptr);
        ASSERT_TRUE(RunText("t_probe = getTime(); t_year = t_probe.year; t_mon = t_probe.mon;"
                            "t_mday = t_probe.mday; t_hour = t_probe.hour; t_min = t_probe.min;"
                            "t_sec = t_probe.sec; t_wday = t_probe.wday; t_yday = t_probe.yday;"
                            "t_utc = t_probe.sec_utc;"));
        double utc = Eval("t_utc");
        std::tm local = {};
        localtime_r(&before, &local);
        std::tm copy = local;
        // Reads the local fields as if they were UTC. At 12:00 UTC in Kolkata the local clock
        // shows 17:30, so the result is 19800 seconds ahead of the real time. timegm may rewrite
        // its argument, hence the copy.
        std::time_t asUtc = timegm(&copy);
        // The clock may tick between time() and the script's getTime, so two seconds of slack are
        // allowed.
        EXPECT_NEAR(utc, double(asUtc), 2) << zone;
        std::time_t at = std::time_t(utc);
        std::tm back = {};
        // The fields are compared with the script's own sec_utc, not with the earlier host
        // reading, so a tick in between cannot make them differ.
        gmtime_r(&at, &back);
        EXPECT_EQ(Eval("t_year"), back.tm_year + 1900) << zone;
        // Months count from 1 and years are full, unlike struct tm; wday and yday keep the
        // zero-based values of struct tm.
        EXPECT_EQ(Eval("t_mon"), back.tm_mon + 1) << zone;
        EXPECT_EQ(Eval("t_mday"), back.tm_mday) << zone;
        EXPECT_EQ(Eval("t_hour"), back.tm_hour) << zone;
        EXPECT_EQ(Eval("t_min"), back.tm_min) << zone;
        EXPECT_EQ(Eval("t_sec"), back.tm_sec) << zone;
        EXPECT_EQ(Eval("t_wday"), back.tm_wday) << zone;
        EXPECT_EQ(Eval("t_yday"), back.tm_yday) << zone;
        // The names must be gone before the next zone declares them again.
        for (const char* name :
             {"t_probe", "t_year", "t_mon", "t_mday", "t_hour", "t_min", "t_sec", "t_wday", "t_yday", "t_utc"})
            RemoveScriptSymbol(name);
    }
    // An unset TZ and an empty one mean different things to the C library, so each is put back as
    // it was.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(MathDrawTest, TheDeviceTextsAreEmptyOnLinux)
{
    EXPECT_EQ(Eval("strlen(getOwner())"), 0);
    EXPECT_EQ(Eval("strlen(getHardwareID())"), 0);
    // An empty text is still a real pointer, so a script can pass it on to string functions.
    EXPECT_EQ(Eval("getOwner() != NULL && getHardwareID() != NULL"), 1);
}

// A drawing as large as a canvas allows (4096 x 4096 pixels: 64 MiB) in one
// call looks at the run's limit between bounded steps and gives up at the
// look that sees it reached; the next run of the same script has a limit of
// its own.
TEST_F(MathDrawTest, ALargeDrawingStopsWithinTheRunsLimit)
{
    engine->running = 1;
    Actor* c = MakeCanvas("wall", 0, 0, 4096, 4096, 0);
    MakeCanvas("stamp", 0, 0, 4, 4, 0xFF00FF00u);
    render->tree->UpdateAll();
    // The save the restore below needs, whatever time a busy machine takes.
    const uint32_t saved = vm_time_limit();
    // Zero lifts the limit for this one run; the saved value is put back before the drawings are
    // tried.
    vm_set_time_limit(0);
    // The pen of 4000 set here is the one the line and the dot below draw with.
    Run("setpen(255, 0, 0, 0, 4000); savecanvas();", c);
    vm_set_time_limit(saved);
    ASSERT_NE(c->canvasResource->block.saved, nullptr) << CompileMessages;
    // The order matters: the restore needs the save made above, so it comes before the entry that
    // saves anew. In the last entry a 4-pixel stamp scaled by 2000 is 8000 wide, more than the
    // whole canvas.
    const std::pair<const char*, const char*> drawings[] = {
        {"a line drawn with a pen almost as large as the canvas", "moveto(0, 0); lineto(4095, 4095);"},
        {"a dot of the pen", "putpixel(2048, 2048);"},
        {"an erased canvas", "erase(0, 0, 255, 0);"},
        // (a restore cut short keeps the save; a save cut short keeps none)
        {"a restored canvas", "restorecanvas();"},
        {"a saved canvas", "savecanvas();"},
        {"a drawing scaled over the canvas", "draw_from(\"stamp\", 0, 0, 2000);"},
    };
    for (const auto& [name, text] : drawings) {
        SCOPED_TRACE(name);
        ExpectWorkStopsAtLook(text, c);
    }
    engine->running = 0;
}

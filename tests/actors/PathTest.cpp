// Paths: the curve against an independent Hermite evaluation in Python, the
// Catmull-Rom case, straight segments, clamping and truncation, key
// insertion and AddPoint, re-timing by arc length, the direction, the record
// round trip and damaged or degenerate records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "actors/Path.h"
#include "foundation/ByteStream.h"
#include "foundation/LoadSwitches.h"
#include "support/PathRecordWriter.h"

namespace {

// A path made from a record description.
std::unique_ptr<Path> Loaded(const PathRecordDesc& d, bool* ok = nullptr)
{
    std::vector<uint8_t> bytes = WritePathRecord(d, GameStrings(55));
    ByteReader in(bytes.data(), bytes.size());
    auto p = std::make_unique<Path>(EngineString(), 0, 0);
    bool loaded = p->Load(in);
    if (ok)
        *ok = loaded;
    return p;
}

// The oracle's values of the keys at the frames.
std::vector<std::pair<double, double>> Oracle(const std::vector<PathKeyDesc>& keys, const std::vector<double>& frames)
{
    char name[] = "/tmp/pel_path_oracle_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    std::ostringstream text;
    text.precision(17);
    text << keys.size() << "\n";
    for (const PathKeyDesc& k : keys)
        text << k.frame << " " << std::hexfloat << k.x << " " << k.y << " " << k.tension << " " << k.continuity
             << " " << k.bias << std::defaultfloat << " " << k.linear << "\n";
    text << frames.size() << "\n";
    for (double f : frames)
        text << std::hexfloat << f << std::defaultfloat << "\n";
    std::string s = text.str();
    EXPECT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    close(fd);
    std::string cmd = PEL_PYTHON3;
    cmd.append(" ").append(PEL_PATH_ORACLE).append(" < ").append(name);
    FILE* pipe = popen(cmd.c_str(), "r");
    std::vector<std::pair<double, double>> out;
    char line[256];
    while (pipe && fgets(line, sizeof line, pipe)) {
        char a[128], b[128];
        if (std::sscanf(line, "%127s %127s", a, b) == 2)
            out.emplace_back(std::strtod(a, nullptr), std::strtod(b, nullptr));
    }
    if (pipe)
        pclose(pipe);
    unlink(name);
    return out;
}

PathRecordDesc Keys(std::vector<PathKeyDesc> keys)
{
    PathRecordDesc d;
    d.name = "p";
    d.keys = std::move(keys);
    return d;
}

// Path records are read in the string form of the game file being read.
class PathTestBase : public ::testing::Test {
protected:
    LoadSwitchSet Switches()
    {
        LoadSwitchSet s;
        s.gameFileVersion = 55;
        s.countedStrings = 1;
        s.stringsScrambled = 1;
        return s;
    }
    LoadSwitchScope scope{Switches()};
};
class PathCurve : public PathTestBase {};
class PathKeys : public PathTestBase {};
class PathRecord : public PathTestBase {};

} // namespace

TEST_F(PathCurve, RandomKeysMatchTheHermiteOracle)
{
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> value(-500, 500), tcb(-1, 1);
    std::uniform_int_distribution<int> gap(1, 40), coin(0, 4);
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<PathKeyDesc> keys;
        int frame = 0;
        int n = 2 + round * 4;
        for (int k = 0; k < n; k++) {
            PathKeyDesc key;
            key.frame = static_cast<uint16_t>(frame);
            key.x = value(rng);
            key.y = value(rng);
            key.tension = round == 0 ? 0 : tcb(rng);
            key.continuity = round == 0 ? 0 : tcb(rng);
            key.bias = round == 0 ? 0 : tcb(rng);
            key.linear = k > 0 && coin(rng) == 0;
            keys.push_back(key);
            frame += gap(rng);
        }
        bool ok = false;
        auto p = Loaded(Keys(keys), &ok);
        ASSERT_TRUE(ok);
        std::vector<double> frames;
        for (int f = 0; f <= keys.back().frame; f++) {
            frames.push_back(f);
            if (f < keys.back().frame)
                frames.push_back(f + 0.375);
        }
        auto expected = Oracle(keys, frames);
        ASSERT_EQ(expected.size(), frames.size());
        for (size_t i = 0; i < frames.size(); i++) {
            double v[2];
            p->Evaluate(frames[i], v);
            ASSERT_NEAR(v[0], expected[i].first, 1e-9) << "frame " << frames[i];
            ASSERT_NEAR(v[1], expected[i].second, 1e-9) << "frame " << frames[i];
        }
    }
}

TEST_F(PathCurve, ZeroTcbIsCatmullRomThroughEveryKey)
{
    std::vector<PathKeyDesc> keys;
    const double xs[] = {0, 30, 10, 80, 55, 100};
    const double ys[] = {5, -20, 40, 0, 90, 60};
    for (int k = 0; k < 6; k++) {
        PathKeyDesc key;
        key.frame = static_cast<uint16_t>(k * 10);
        key.x = xs[k];
        key.y = ys[k];
        keys.push_back(key);
    }
    auto p = Loaded(Keys(keys));
    // Phantom points at the ends make the end tangents P1 - P0 and
    // P(n-1) - P(n-2), as the path's end tangents are.
    auto point = [&](int k, const double* v) {
        if (k < 0)
            return 2 * v[0] - v[1];
        if (k > 5)
            return 2 * v[5] - v[4];
        return v[k];
    };
    for (int seg = 0; seg < 5; seg++)
        for (int step = 0; step <= 10; step++) {
            double t = step / 10.0;
            double v[2];
            p->Evaluate(seg * 10 + step, v);
            for (int c = 0; c < 2; c++) {
                const double* s = c == 0 ? xs : ys;
                double p0 = point(seg - 1, s), p1 = point(seg, s), p2 = point(seg + 1, s), p3 = point(seg + 2, s);
                double cr = 0.5 * ((2 * p1) + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                                   (-p0 + 3 * p1 - 3 * p2 + p3) * t * t * t);
                EXPECT_NEAR(v[c], cr, 1e-9) << "segment " << seg << " t " << t;
            }
        }
    for (int k = 0; k < 6; k++) {
        double v[2];
        p->Evaluate(k * 10, v);
        EXPECT_DOUBLE_EQ(v[0], xs[k]);
        EXPECT_DOUBLE_EQ(v[1], ys[k]);
    }
}

TEST_F(PathCurve, StraightSegmentsIgnoreTensionContinuityAndBias)
{
    auto p = Loaded(Keys({{0, 0, 0.5, -0.7, 0.9, 0, 0}, {100, 50, 0.3, 0.3, -0.8, 1, 10}, {0, 0, 0.2, 0.1, 0.1, 0, 20}}));
    for (int f = 0; f <= 10; f++) {
        double v[2];
        p->Evaluate(f, v);
        EXPECT_NEAR(v[0], 10.0 * f, 1e-12);
        EXPECT_NEAR(v[1], 5.0 * f, 1e-12);
    }
}

TEST_F(PathCurve, ClampingTruncationAndOneKey)
{
    auto one = Loaded(Keys({{-2.7, 7.9, 0.4, 0.4, 0.4, 0, 0}}));
    for (int f : {-5, 0, 3, 10000}) {
        EXPECT_EQ(one->GetX(f), -2);
        EXPECT_EQ(one->GetY(f), 7);
    }
    auto p = Loaded(Keys({{0, 0, 0, 0, 0, 0, 0}, {10, 20, 0, 0, 0, 0, 4}, {-30, 5, 0, 0, 0, 0, 8}}));
    EXPECT_EQ(p->GetX(-100), 0);
    EXPECT_EQ(p->GetX(100), -30);
    EXPECT_EQ(p->GetY(100), 5);
    double v[2] = {1, 1};
    p->EvaluateClamped(9999, v);
    EXPECT_EQ(v[0], -30);
    // A path without keys answers 0 and writes nothing when clamped.
    Path empty(EngineString("e"), 0, 0);
    EXPECT_EQ(empty.GetX(3), 0);
    double untouched[2] = {4, 4};
    empty.EvaluateClamped(1, untouched);
    EXPECT_EQ(untouched[0], 4);
    EXPECT_EQ(empty.Direction(5), 0.0);
}

TEST_F(PathKeys, InsertKeyAndAddPoint)
{
    Path p(EngineString("built"), 3, 20);
    p.startValues[0] = 7;
    p.startValues[1] = 8;
    // The first key takes the start values, not the value given.
    p.InsertKey(99, 0, 0);
    ASSERT_EQ(p.KeyCount(), 1);
    EXPECT_EQ(p.Keys()[0].value[0], 7);
    EXPECT_EQ(p.Keys()[0].value[1], 8);
    // A key at an existing frame changes only its component.
    p.InsertKey(50, 0, 1);
    EXPECT_EQ(p.KeyCount(), 1);
    EXPECT_EQ(p.Keys()[0].value[0], 7);
    EXPECT_EQ(p.Keys()[0].value[1], 50);
    // After the last key: 0 for the other component.
    p.InsertKey(30, 10, 0);
    EXPECT_EQ(p.Keys()[1].value[1], 0);
    EXPECT_EQ(p.LastFrame(), 10);
    // Between keys: the curve's value there before the insertion.
    double before[2];
    p.Evaluate(4, before);
    p.InsertKey(-1, 4, 0);
    ASSERT_EQ(p.KeyCount(), 3);
    EXPECT_EQ(p.Keys()[1].frame, 4);
    EXPECT_EQ(p.Keys()[1].value[0], -1);
    EXPECT_EQ(p.Keys()[1].value[1], before[1]);

    Path q(EngineString("points"), 3, 20);
    q.AddPoint(1, 2);
    q.AddPoint(3, 4);
    q.AddPoint(5, 6);
    q.AddPoint(7, 8); // beyond the planned count
    ASSERT_EQ(q.KeyCount(), 3);
    EXPECT_EQ(q.Keys()[1].frame, 10);
    EXPECT_EQ(q.Keys()[2].frame, 20);
    EXPECT_EQ(q.Keys()[2].value[0], 5);
    // The first key took the start values (0, 0).
    EXPECT_EQ(q.Keys()[0].value[0], 0);

    // One planned point: no division by zero, one key.
    Path single(EngineString("one"), 1, 50);
    single.AddPoint(4, 4);
    single.AddPoint(9, 9);
    EXPECT_EQ(single.KeyCount(), 1);
    // A frame span beyond the limit is clamped, so frames stay below it.
    Path slow(EngineString("slow"), 3, 100000);
    slow.AddPoint(0, 0);
    slow.AddPoint(1, 1);
    slow.AddPoint(2, 2);
    ASSERT_EQ(slow.KeyCount(), 3);
    EXPECT_LT(slow.LastFrame(), kPathFrameLimit);
    EXPECT_LT(slow.Keys()[1].frame, slow.Keys()[2].frame);
}

TEST_F(PathKeys, EqualiseSpeedSpacesKeysByArcLength)
{
    // Points 10, 10 and 80 units apart, first placed evenly in time.
    Path p(EngineString(), 4, 300);
    p.AddPoint(0, 0);
    p.AddPoint(10, 0);
    p.AddPoint(20, 0);
    p.AddPoint(100, 0);
    for (int k = 0; k < 4; k++)
        p.keys[k].linear = 1;
    // Arc lengths as the re-timing measures them, before it.
    std::vector<double> arc(4, 0.0);
    double total = 0;
    for (int j = 0; j < p.LastFrame(); j++) {
        int dx = p.GetX(j + 1) - p.GetX(j), dy = p.GetY(j + 1) - p.GetY(j);
        total += std::sqrt(double(dx * dx + dy * dy));
        for (int k = 1; k < 4; k++)
            if (p.Keys()[k].frame == j + 1)
                arc[k] = total;
    }
    int last = p.LastFrame();
    p.EqualiseSpeed();
    EXPECT_EQ(p.Keys()[0].frame, 0);
    EXPECT_EQ(p.LastFrame(), last);
    EXPECT_EQ(p.Keys()[3].frame, last);
    for (int k = 1; k < 3; k++) {
        double ideal = last * arc[k] / total;
        EXPECT_LE(std::fabs(p.Keys()[k].frame - ideal), 1.0) << "key " << k;
    }
    // With straight segments, equal frames now cover equal distances.
    double speed0 = (p.Keys()[1].value[0] - p.Keys()[0].value[0]) / (p.Keys()[1].frame - p.Keys()[0].frame);
    double speed2 = (p.Keys()[3].value[0] - p.Keys()[2].value[0]) / (p.Keys()[3].frame - p.Keys()[2].frame);
    EXPECT_NEAR(speed0 / speed2, 1.0, 0.05);
}

TEST_F(PathKeys, EqualiseSpeedOnDegeneratePaths)
{
    // A path that never moves keeps its frames (its length is 0).
    Path still(EngineString(), 4, 30);
    for (int k = 0; k < 4; k++)
        still.AddPoint(0, 0);
    still.EqualiseSpeed();
    EXPECT_EQ(still.Keys()[1].frame, 10);
    EXPECT_EQ(still.Keys()[2].frame, 20);
    // All the length in the last segment: the interior keys would pile up
    // on the last frame; they keep one frame each before it.
    Path late(EngineString(), 5, 8);
    late.AddPoint(0, 0);
    late.AddPoint(0, 0);
    late.AddPoint(0, 0);
    late.AddPoint(0, 0);
    late.AddPoint(1000, 0);
    late.EqualiseSpeed();
    for (int k = 1; k < 5; k++)
        EXPECT_LT(late.Keys()[k - 1].frame, late.Keys()[k].frame) << "key " << k;
    double v[2];
    for (int f = 0; f <= late.LastFrame(); f++) {
        late.Evaluate(f, v);
        EXPECT_TRUE(std::isfinite(v[0]));
    }
}

TEST_F(PathKeys, Direction)
{
    auto shortPath = Loaded(Keys({{0, 0, 0, 0, 0, 0, 0}, {10, 10, 0, 0, 0, 0, 2}}));
    EXPECT_EQ(shortPath->Direction(1), 0.0);
    // Straight to the right, then straight up the screen (y falling).
    auto p = Loaded(Keys({{0, 0, 0, 0, 0, 0, 0}, {100, 0, 0, 0, 0, 1, 10}, {100, -100, 0, 0, 0, 1, 20}}));
    EXPECT_NEAR(p->Direction(5), 0.0, 1e-9);
    EXPECT_NEAR(p->Direction(-3), 0.0, 1e-9);
    EXPECT_NEAR(p->Direction(15), 90.0, 1e-9);
    EXPECT_NEAR(p->Direction(500), 90.0, 1e-9);
}

TEST_F(PathRecord, SaveAndLoadRoundTrip)
{
    PathRecordDesc d = Keys({{1.5, -2, 0.1, 0.2, 0.3, 0, 0}, {3, 4, -0.1, 0, 0, 1, 7}});
    d.name = "round";
    d.startX = 11;
    d.startY = 12;
    d.plannedPoints = 5;
    d.nextPointFrame = 6;
    d.totalFrames = 40;
    d.reserved[0] = 9;
    d.reserved[1] = -9;
    std::vector<uint8_t> written = WritePathRecord(d, GameStrings(55));
    bool ok = false;
    auto p = Loaded(d, &ok);
    ASSERT_TRUE(ok);
    EXPECT_STREQ(p->Name().GetChars(), "round");
    std::vector<uint8_t> saved;
    ByteWriter out(&saved);
    p->Save(out);
    // The name is saved with its terminator, each key's reserved word as 0.
    EXPECT_EQ(saved.size(), written.size() + 1);
    Path again(EngineString(), 0, 0);
    ByteReader in(saved.data(), saved.size());
    ASSERT_TRUE(again.Load(in));
    EXPECT_EQ(in.BytesLeft(), 0u);
    EXPECT_EQ(again.totalFrames, 40);
    EXPECT_EQ(again.reserved[1], -9);
    EXPECT_EQ(again.nextPointFrame, 6);
    EXPECT_EQ(again.startValues[1], 12);
    ASSERT_EQ(again.KeyCount(), 2);
    EXPECT_EQ(again.Keys()[1].linear, 1);
    EXPECT_EQ(again.Keys()[0].bias, 0.3);
}

TEST_F(PathRecord, DamagedAndDegenerateRecords)
{
    PathRecordDesc good = Keys({{0, 0, 0, 0, 0, 0, 0}, {10, 20, 0, 0, 0, 0, 5}, {30, 0, 0, 0, 0, 0, 9}});
    size_t size = WritePathRecord(good, GameStrings(55)).size();
    // Every cut before the end byte fails; none crashes.
    for (size_t cut = 2; cut <= size; cut++) {
        PathRecordDesc d = good;
        d.cut = cut;
        bool ok = true;
        auto p = Loaded(d, &ok);
        EXPECT_FALSE(ok) << "cut " << cut;
        EXPECT_EQ(p->KeyCount(), 0);
    }
    // A key count beyond the bytes left fails before anything is allocated.
    PathRecordDesc lying = good;
    lying.keyCountOverride = 60000;
    bool ok = true;
    Loaded(lying, &ok);
    EXPECT_FALSE(ok);
    // Keys out of order or sharing a frame are refused.
    for (uint16_t frame : {uint16_t(5), uint16_t(3)}) {
        PathRecordDesc d = good;
        d.keys[2].frame = frame;
        Loaded(d, &ok);
        EXPECT_FALSE(ok) << frame;
    }
    // A last frame that disagrees with the last key follows the key.
    PathRecordDesc wrongLast = good;
    wrongLast.lastFrameOverride = 40;
    auto p = Loaded(wrongLast, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(p->LastFrame(), 9);
    double v[2];
    p->EvaluateClamped(40, v);
    EXPECT_EQ(v[0], 30);
    // A first key off frame 0: frames before it show it; the curve is
    // evaluated without a key before the first.
    PathRecordDesc late = Keys({{5, 6, 0, 0, 0, 0, 4}, {15, 6, 0, 0, 0, 0, 8}, {25, 6, 0, 0, 0, 0, 12}});
    auto q = Loaded(late, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(q->GetX(0), 5);
    EXPECT_EQ(q->GetX(2), 5);
    EXPECT_EQ(q->GetX(8), 15);
    auto expected = Oracle(late.keys, {4, 5, 6, 7, 8, 10, 12});
    ASSERT_EQ(expected.size(), 7u);
    double frames[] = {4, 5, 6, 7, 8, 10, 12};
    for (int i = 0; i < 7; i++) {
        q->Evaluate(frames[i], v);
        EXPECT_NEAR(v[0], expected[size_t(i)].first, 1e-9);
    }
    // No keys at all: loads, and evaluates to nothing.
    auto none = Loaded(Keys({}), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(none->GetX(3), 0);
    EXPECT_EQ(none->Direction(10), 0.0);
}

// Collision counts checked against a brute force: the pixels two nodes draw
// into empty buffers, ANDed pixel by pixel (and, where a box-collision node
// takes part, the same pixels counted over whole 32-pixel words), on random
// shapes, positions, scales and tilings; the move probe against counts at
// the four neighbour positions; and the rules that make a count 0. A count
// against a long child list (CollideNode, which asks the list's grid for
// the children near the node counted) against the count of every child,
// first to last, over generated changes: the parent moved by whole pixels
// and by parts of one, scaled, or recomputed without its children; children
// moved, resized, reframed, hidden, tiled across the screen, raised and
// lowered, added and deleted; counted nodes of every size, inverted ones
// and the list's own children among them. And the work of a count against
// thousands of children: the children near the node.
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "DrawFixtures.h"
#include "SpriteTestScreen.h"
#include "sprite/GxBox.h"
#include "sprite/GxCanvas.h"
#include "sprite/GxCollisionBits.h"
#include "sprite/GxSprite.h"

namespace {

constexpr int kScreenW = 256, kScreenH = 192;

struct CollisionTest : ScreenTest {
    void SetUp() override { SetUpScreen(kScreenW, kScreenH); }
    void TearDown() override
    {
        for (GxNode* n : nodes)
            tree->DeleteNode(n);
        nodes.clear();
        ScreenTest::TearDown();
        for (GxResource* r : resources)
            delete r;
        resources.clear();
    }

    template <class T>
    T* Attach(T* node)
    {
        tree->AttachNode(nullptr, node);
        nodes.push_back(node);
        return node;
    }
    void Drop(GxNode* node)
    {
        std::erase(nodes, node);
        tree->DeleteNode(node);
    }

    // A node of kind k at (x, y): 0 sprite, 1 scaled sprite, 2 canvas, 3
    // scaled canvas, 4 canvas whose alpha does not count, 5 box-collision box.
    GxImage* MakeNode(int k, std::mt19937& rng)
    {
        int w = 1 + (int)(rng() % 40), h = 1 + (int)(rng() % 30);
        FrameImage pic = RandomPicture(w, h, rng(), true, (int)(rng() % 70));
        const GxFixed scales[] = {1024, 1400, 2048, 2900, 4096, 700};
        GxFixed xs = scales[rng() % 6], ys = scales[rng() % 6];
        GxImage* node = nullptr;
        switch (k) {
        case 0:
        case 1: {
            GxSpriteResource* r = SpriteOf("s", {{pic, (int)(rng() % (w + 1)), (int)(rng() % (h + 1))}});
            resources.push_back(r);
            GxSprite* s = new GxSprite(r, nullptr);
            if (k == 1) {
                r->CacheScale(xs, ys);
                s->SetScale(xs, ys);
            }
            node = s;
            break;
        }
        case 2:
        case 3:
        case 4: {
            GxCanvasResource* c = CanvasOf(pic, k == 4 ? 0u : (uint32_t)kGxCanvasAlpha);
            resources.push_back(c);
            node = new GxCanvas(c, nullptr);
            if (k == 3)
                node->SetScale(xs, ys);
            break;
        }
        default: {
            node = new GxBox(w, h, 0xFF00FF00u, GxBoxResource::kOutline);
            node->boxCollision = 1;
            break;
        }
        }
        node->SetPosition(GxFixedFromPixel(95 + (int)(rng() % 30)), GxFixedFromPixel(75 + (int)(rng() % 25)));
        return Attach(node);
    }

    // What the node shows as opaque: its drawn pixels, or its whole bounds
    // for nodes that count as boxes.
    static std::vector<uint8_t> Opaque(GxImage* n)
    {
        GxCanvas* c = n->ToCanvas();
        if (n->boxCollision || (c && !(c->Resource()->block.flags & kGxCanvasAlpha)))
            return RectMask(n->ownBounds, kScreenW, kScreenH);
        return DrawnMask(n, kScreenW, kScreenH);
    }

    // The brute force of GxNode::Collide for nodes inside the screen.
    static int64_t BruteForce(GxImage* a, GxImage* b)
    {
        std::vector<uint8_t> ma = Opaque(a), mb = Opaque(b);
        GxRect i = a->ownBounds.Intersect(b->ownBounds);
        if (!i.Valid())
            return 0;
        int64_t sum = 0;
        if (a->boxCollision && b->boxCollision)
            return i.Width() * i.Height();
        if (a->boxCollision || b->boxCollision) {
            // Every opaque pixel of the image's words that the overlap spans.
            GxImage* image = a->boxCollision ? b : a;
            const std::vector<uint8_t>& m = a->boxCollision ? mb : ma;
            int32_t ox = i.x0 - image->ownBounds.x0;
            int32_t x0 = image->ownBounds.x0 + ox / 32 * 32;
            int32_t x1 = image->ownBounds.x0 + (ox + (int32_t)i.Width() - 1) / 32 * 32 + 31;
            for (int y = i.y0; y <= i.y1; y++)
                for (int x = std::max(x0, 0); x <= std::min(x1, kScreenW - 1); x++)
                    sum += m[(size_t)y * kScreenW + x];
            return sum;
        }
        for (size_t p = 0; p < ma.size(); p++)
            sum += ma[p] & mb[p];
        return sum;
    }

    std::vector<GxNode*> nodes;
    std::vector<GxResource*> resources;
};

TEST_F(CollisionTest, CountAndEqualsAPixelAndOnRandomBitmaps)
{
    std::mt19937 rng(7);
    for (int trial = 0; trial < 400; trial++) {
        int wa = 1 + (int)(rng() % 100), ha = 1 + (int)(rng() % 20);
        int wb = 1 + (int)(rng() % 100), hb = 1 + (int)(rng() % 20);
        GxCollisionBits a(2048, 2048, wa, ha), b(2048, 2048, wb, hb);
        for (int y = 0; y < ha; y++)
            for (int x = 0; x < wa; x++)
                if (rng() % 3)
                    a.Row(y)[x / 32] |= 1u << (31 - x % 32);
        for (int y = 0; y < hb; y++)
            for (int x = 0; x < wb; x++)
                if (rng() % 3)
                    b.Row(y)[x / 32] |= 1u << (31 - x % 32);
        // a at the origin, b at (dx, dy) with dx >= 0; I their overlap.
        int dx = (int)(rng() % wa), dy = (int)(rng() % (ha + hb)) - hb + 1;
        GxRect ra{0, 0, wa - 1, ha - 1}, rb{dx, dy, dx + wb - 1, dy + hb - 1};
        GxRect i = ra.Intersect(rb);
        if (!i.Valid())
            continue;
        int expected = 0;
        for (int y = i.y0; y <= i.y1; y++)
            for (int x = i.x0; x <= i.x1; x++)
                expected += a.Test(x, y) && b.Test(x - dx, y - dy);
        EXPECT_EQ(GxCollisionBits::CountAnd(&a, dx, dy, i, &b), expected) << trial;

        // CountInRect: whole words of a's rows inside I, from the word of I's first column.
        int words = 0;
        for (int y = i.y0; y <= i.y1; y++)
            for (int w = i.x0 / 32; w <= i.x1 / 32 && w < a.wordsPerRow; w++)
                words += std::popcount(a.Row(y)[w]);
        EXPECT_EQ(GxCollisionBits::CountInRect(&a, i.x0, i.y0, i), words) << trial;
    }
}

TEST_F(CollisionTest, NodeCountsEqualTheBruteForceOnRandomShapesPositionsAndScales)
{
    std::mt19937 rng(2024);
    int collided = 0;
    for (int trial = 0; trial < 300; trial++) {
        int ka = (int)(rng() % 6), kb = (int)(rng() % 6);
        GxImage* a = MakeNode(ka, rng);
        GxImage* b = MakeNode(kb, rng);
        int64_t expected = BruteForce(a, b);
        ASSERT_EQ(GxNode::Collide(a, b), expected) << "trial " << trial << " kinds " << ka << "," << kb;
        EXPECT_EQ(GxNode::Collide(b, a), expected);
        collided += expected > 0;
        Drop(a);
        Drop(b);
    }
    EXPECT_GT(collided, 100); // the positions make many pairs meet
}

TEST_F(CollisionTest, TiledSpritesCountEveryRepetitionAndKeepTheBounds)
{
    std::mt19937 rng(99);
    int collided = 0;
    for (int trial = 0; trial < 120; trial++) {
        int tw = 3 + (int)(rng() % 30), th = 3 + (int)(rng() % 30);
        GxSpriteResource* tr = SpriteOf("tile", {{RandomPicture(tw, th, rng(), true, 50), (int)(rng() % tw), 0}});
        resources.push_back(tr);
        GxSprite* tiled = Attach(new GxSprite(tr, nullptr));
        tiled->tilingMode = trial % 2 ? GxSprite::kTileHorizontal : GxSprite::kTileVertical;
        tiled->SetPosition(GxFixedFromPixel(90 + (int)(rng() % 40)), GxFixedFromPixel(70 + (int)(rng() % 30)));
        tiled->ComputeTransform();
        GxImage* other = MakeNode((int)(rng() % 5), rng);
        const GxRect before = other->ownBounds, tiledBefore = tiled->ownBounds;
        int64_t expected = BruteForce(tiled, other);
        ASSERT_EQ(GxNode::Collide(tiled, other), expected) << trial;
        EXPECT_EQ(GxNode::Collide(other, tiled), expected) << trial;
        EXPECT_EQ(other->ownBounds, before);
        EXPECT_EQ(tiled->ownBounds, tiledBefore);
        collided += expected > 0;
        Drop(other);
        Drop(tiled);
    }
    EXPECT_GT(collided, 60);
}

TEST_F(CollisionTest, WhatNeverCollides)
{
    std::mt19937 rng(5);
    FrameImage solid{10, 10, std::vector<uint32_t>(100, 0xFF112233u)};
    GxSpriteResource* r = SpriteOf("s", {{solid, 0, 0}});
    resources.push_back(r);
    GxNode* parent = Attach(new GxNode());
    auto place = [&]<class T>(T* n, int x) {
        n->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(20));
        tree->AttachNode(parent, n);
        return n;
    };
    GxImage* a = place(new GxSprite(r, nullptr), 20);
    GxImage* b = place(new GxSprite(r, nullptr), 25);
    tree->UpdateAll();
    EXPECT_EQ(GxNode::Collide(a, b), 50);

    b->SetVisible(2); // not drawn, still colliding
    b->ComputeTransform();
    EXPECT_EQ(GxNode::Collide(a, b), 50);
    EXPECT_EQ(DrawnMask(b, kScreenW, kScreenH), std::vector<uint8_t>((size_t)kScreenW * kScreenH, 0));

    GxColorXform clear = GxColorXform::Make(255, 255, 255, 0, 0, 0, 0);
    b->SetColorXform(clear);
    b->ComputeTransform();
    EXPECT_EQ(GxNode::Collide(a, b), 0) << "alpha multiplier 0";
    b->SetColorXform(GxColorXform::Identity());
    b->ComputeTransform();

    parent->SetVisible(0);
    EXPECT_EQ(GxNode::Collide(a, b), 0) << "hidden ancestor";
    parent->SetVisible(1);

    // Boxes collide only when flagged; 3 x 4 overlap of two box nodes is 12.
    GxBox* p = place(new GxBox(10, 10, 0xFFFFFFFFu, GxBoxResource::kFilled), 100);
    GxBox* q = place(new GxBox(10, 10, 0xFFFFFFFFu, GxBoxResource::kFilled), 107);
    q->SetPosition(GxFixedFromPixel(107), GxFixedFromPixel(26));
    p->ComputeTransform();
    q->ComputeTransform();
    EXPECT_EQ(GxNode::Collide(p, q), 0);
    p->boxCollision = q->boxCollision = 1;
    EXPECT_EQ(GxNode::Collide(p, q), 12);

    // A box node over an image counts whole 32-pixel words: the sprite's 10
    // columns of rows 20..29 that the box covers from row 24 on.
    GxBox* box = place(new GxBox(1, 6, 0xFFFFFFFFu, GxBoxResource::kFilled), 22);
    box->SetPosition(GxFixedFromPixel(22), GxFixedFromPixel(24));
    box->boxCollision = 1;
    box->ComputeTransform();
    EXPECT_EQ(GxNode::Collide(box, a), 60);

    // Plain nodes never collide (text blocks are plain nodes too).
    GxNode* plain = place(new GxNode(), 20);
    EXPECT_EQ(GxNode::Collide(plain, a), 0);
    EXPECT_EQ(GxNode::Collide(a, plain), 0);
    (void)rng;
}

TEST_F(CollisionTest, TreeQueriesCountThroughTheHook)
{
    FrameImage solid{8, 8, std::vector<uint32_t>(64, 0xFFFFFFFFu)};
    GxSpriteResource* r = SpriteOf("s", {{solid, 0, 0}});
    resources.push_back(r);
    GxSprite* a = Attach(new GxSprite(r, nullptr));
    GxSprite* b = Attach(new GxSprite(r, nullptr));
    GxSprite* far = Attach(new GxSprite(r, nullptr));
    a->SetPosition(GxFixedFromPixel(10), GxFixedFromPixel(10));
    b->SetPosition(GxFixedFromPixel(14), GxFixedFromPixel(12));
    far->SetPosition(GxFixedFromPixel(100), GxFixedFromPixel(100));
    tree->UpdateAll();
    NodeList list;
    EXPECT_EQ(tree->CollideAll(a, list), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list[0], b);
    EXPECT_EQ(tree->CollideNode(a, tree->defaultParent, list), 4 * 6);
}

TEST_F(CollisionTest, MoveProbesAndFirstContactFollowTheBruteForce)
{
    std::mt19937 rng(31);
    for (int trial = 0; trial < 40; trial++) {
        GxImage* other = MakeNode((int)(rng() % 5), rng);
        GxSpriteResource* r = SpriteOf("m", {{RandomPicture(12, 12, rng(), false, 20), 6, 6}});
        resources.push_back(r);
        GxSprite* mover = Attach(new GxSprite(r, nullptr));
        const int y = other->ownBounds.y0 + (int)(rng() % std::max(1, (int)other->ownBounds.Height()));
        // Walk right from the left edge until the first contact.
        int contact = -1, brute = -1;
        for (int x = 6; x < kScreenW - 6 && (contact < 0 || brute < 0); x++) {
            mover->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
            mover->ComputeTransform();
            if (contact < 0 && GxNode::Collide(mover, other) > 0)
                contact = x;
            if (brute < 0 && BruteForce(mover, other) > 0)
                brute = x;
        }
        EXPECT_EQ(contact, brute) << trial;

        // At the contact, the probes one pixel either way.
        int x = contact < 0 ? 100 : contact;
        auto countAt = [&](int px, int py) {
            mover->SetPosition(GxFixedFromPixel(px), GxFixedFromPixel(py));
            mover->ComputeTransform();
            return BruteForce(mover, other);
        };
        int64_t ex = countAt(x + 1, y) - countAt(x - 1, y), ey = countAt(x, y + 1) - countAt(x, y - 1);
        mover->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
        mover->ComputeTransform();
        const GxRect at = mover->ownBounds;
        int32_t dx = 0, dy = 0;
        GxNode::MoveAndCollide(mover, other, dx, dy, false);
        EXPECT_EQ(dx, ex) << trial;
        EXPECT_EQ(dy, ey) << trial;
        EXPECT_EQ(mover->localTransform.x, GxFixedFromPixel(x));
        EXPECT_EQ(mover->ownBounds, at);
        Drop(mover);
        Drop(other);
    }
}

TEST_F(CollisionTest, ASymmetricShapeToTheRightGivesPositiveDx)
{
    FrameImage disc{9, 9, std::vector<uint32_t>(81, 0)};
    for (int y = 0; y < 9; y++)
        for (int x = 0; x < 9; x++)
            if ((x - 4) * (x - 4) + (y - 4) * (y - 4) <= 16)
                disc.At(x, y) = 0xFF0000FFu;
    GxSpriteResource* r = SpriteOf("d", {{disc, 4, 4}});
    resources.push_back(r);
    GxSprite* a = Attach(new GxSprite(r, nullptr));
    GxSprite* b = Attach(new GxSprite(r, nullptr));
    a->SetPosition(GxFixedFromPixel(50), GxFixedFromPixel(50));
    b->SetPosition(GxFixedFromPixel(57), GxFixedFromPixel(50));
    tree->UpdateAll();
    int32_t dx = 0, dy = 0;
    GxNode::MoveAndCollide(a, b, dx, dy, false);
    EXPECT_GT(dx, 0);
    EXPECT_EQ(dy, 0);
    // With children: the probe counts against the other node's children.
    GxNode* holder = Attach(new GxNode());
    Drop(b);
    GxSprite* child = new GxSprite(r, nullptr);
    child->SetPosition(GxFixedFromPixel(57), GxFixedFromPixel(50));
    tree->AttachNode(holder, child);
    tree->UpdateAll();
    GxNode::MoveAndCollide(a, holder, dx, dy, false);
    EXPECT_EQ(dx, 0);
    GxNode::MoveAndCollide(a, holder, dx, dy, true);
    EXPECT_GT(dx, 0);
}

TEST_F(CollisionTest, DegenerateTilesAndHugeOverlapsEndPromptly)
{
    FrameImage solid{8, 8, std::vector<uint32_t>(64, 0xFFFFFFFFu)};
    GxSpriteResource* r = SpriteOf("s", {{solid, 0, 0}});
    resources.push_back(r);
    // A tiled sprite at scale 0 has a base tile no pixel wide.
    GxSprite* t = Attach(new GxSprite(r, nullptr));
    t->tilingMode = GxSprite::kTileHorizontal;
    t->SetScale(0, 2048);
    t->SetPosition(GxFixedFromPixel(10), GxFixedFromPixel(10));
    GxBox* box = Attach(new GxBox(20, 20, 0xFFFFFFFFu, GxBoxResource::kFilled));
    box->boxCollision = 1;
    box->SetPosition(GxFixedFromPixel(0), GxFixedFromPixel(0));
    tree->UpdateAll();
    EXPECT_EQ(GxNode::Collide(t, box), 0);

    // Two box-collision nodes of a million pixels a side: the count saturates.
    GxBox* p = Attach(new GxBox(1000000, 1000000, 0xFFFFFFFFu, GxBoxResource::kFilled));
    GxBox* q = Attach(new GxBox(1000000, 1000000, 0xFFFFFFFFu, GxBoxResource::kFilled));
    p->boxCollision = q->boxCollision = 1;
    tree->UpdateAll();
    EXPECT_EQ(GxNode::Collide(p, q), INT32_MAX);
}

// A long child list and the nodes counted against it.
struct ChildGridTest : CollisionTest {
    void TearDown() override
    {
        GxNodeTree::countsWalkEveryChild = false;
        CollisionTest::TearDown();
    }

    GxSpriteResource* Sprite(std::mt19937& rng)
    {
        std::vector<PictureFrame> frames;
        for (int f = 0; f < 2; f++) {
            const int w = 1 + int(rng() % 14), h = 1 + int(rng() % 14);
            frames.push_back({RandomPicture(w, h, rng(), false, 30), int(rng() % (w + 1)), int(rng() % (h + 1))});
        }
        GxSpriteResource* r = SpriteOf("tile", frames);
        resources.push_back(r);
        return r;
    }

    // A sprite of one of a few resources, or a box that counts its whole
    // area, at (x, y) under `under`.
    GxImage* Child(GxNode* under, int32_t x, int32_t y, std::mt19937& rng)
    {
        GxImage* node;
        if (rng() % 4 == 0) {
            auto* box = new BoxImage(1 + int32_t(rng() % 20), 1 + int32_t(rng() % 20), 0xFFFF);
            box->boxCollision = 1;
            node = box;
        } else {
            node = new GxSprite(sprites[rng() % sprites.size()], nullptr);
        }
        node->SetPosition(GxFixedFromPixel(x), GxFixedFromPixel(y));
        tree->AttachNode(under, node);
        return node;
    }

    std::vector<GxNode*> Children() const
    {
        std::vector<GxNode*> out;
        for (GxNode* c = parent->FirstChild(); c; c = c->NextSibling())
            out.push_back(c);
        return out;
    }

    // The count through the grid and the count of every child, and the
    // walks of the whole tree; their sums and lists must agree.
    void Compare(GxNode* node, const char* what)
    {
        NodeList ours, theirs, oursAll, theirsAll;
        GxNodeTree::countsWalkEveryChild = false;
        const int32_t sum = tree->CollideNode(node, parent, ours);
        const int any = tree->CollideAll(node, oursAll);
        GxNodeTree::countsWalkEveryChild = true;
        const int32_t all = tree->CollideNode(node, parent, theirs);
        const int anyOfAll = tree->CollideAll(node, theirsAll);
        GxNodeTree::countsWalkEveryChild = false;
        ASSERT_EQ(sum, all) << what;
        ASSERT_EQ(any, anyOfAll) << what;
        for (auto [a, b] : {std::pair{&ours, &theirs}, std::pair{&oursAll, &theirsAll}}) {
            ASSERT_EQ(a->count, b->count) << what;
            for (int32_t i = 0; i < a->count; i++)
                ASSERT_EQ((*a)[i], (*b)[i]) << what << ": entry " << i;
        }
        counts++;
        hits += sum > 0;
    }

    std::vector<GxSpriteResource*> sprites;
    std::vector<GxNode*> probes;
    GxNode* parent = nullptr;
    int counts = 0, hits = 0;
};

TEST_F(ChildGridTest, CountsAsEveryChildWhateverChanges)
{
    std::mt19937 rng(19);
    for (int k = 0; k < 6; k++)
        sprites.push_back(Sprite(rng));
    parent = Attach(new BoxImage(4, 4, 0));
    parent->SetPosition(GxFixedFromPixel(20), GxFixedFromPixel(10));
    for (int i = 0; i < 300; i++)
        Child(parent, int32_t(rng() % 200) - 20, int32_t(rng() % 150) - 10, rng);
    for (int k = 0; k < 3; k++) {
        auto* probe = Attach(new BoxImage(1 + int32_t(rng() % 30), 1 + int32_t(rng() % 30), 0xFFFF));
        probe->boxCollision = k != 0;
        probes.push_back(probe);
    }
    probes.push_back(Attach(new GxSprite(sprites[0], nullptr)));
    tree->UpdateAll();

    for (int step = 0; step < 3000; step++) {
        std::vector<GxNode*> children = Children();
        GxNode* child = children[rng() % children.size()];
        bool walked = false;
        switch (rng() % 16) {
        case 0: // by whole pixels and by parts of one
            parent->SetPosition(GxFixed(parent->localTransform.x + int32_t(rng() % 8193) - 4096),
                                GxFixed(parent->localTransform.y + int32_t(rng() % 8193) - 4096));
            break;
        case 1: {
            const GxFixed scales[] = {2048, 2048, 1024, 3072, 2900, 700};
            parent->SetScale(scales[rng() % 6], scales[rng() % 6]);
            break;
        }
        case 2: // the parent alone, its children left as they were
            // (untiled: a count against a tiled child recomputes it)
            for (GxNode* c : children)
                if (c->ToSprite() && c->ToSprite()->tilingMode != GxSprite::kTileNone) {
                    c->ToSprite()->tilingMode = GxSprite::kTileNone;
                    c->MarkDirty();
                }
            parent->SetPosition(GxFixed(parent->localTransform.x + int32_t(rng() % 20000) - 10000),
                                parent->localTransform.y);
            parent->ComputeTransform();
            walked = true;
            break;
        case 3:
        case 4:
            child->SetPosition(GxFixedFromPixel(int32_t(rng() % 200) - 20), GxFixedFromPixel(int32_t(rng() % 150) - 10));
            break;
        case 5:
            if (GxSprite* s = child->ToSprite()) {
                s->SetFrame(s->Frame() ^ 1);
            } else {
                static_cast<BoxImage*>(child)->width = 1 + int32_t(rng() % 40);
                child->MarkDirty();
            }
            break;
        case 6:
            child->SetVisible(child->visible ? 0 : 1);
            break;
        case 7:
            if (GxSprite* s = child->ToSprite()) {
                s->tilingMode = s->tilingMode ? GxSprite::kTileNone : GxSprite::kTileHorizontal;
                s->MarkDirty();
            }
            break;
        case 8:
            child->SetZDepth(int32_t(rng() % 5));
            break;
        case 9:
            Child(parent, int32_t(rng() % 200) - 20, int32_t(rng() % 150) - 10, rng);
            break;
        case 10:
            if (children.size() > 40)
                tree->DeleteNode(child);
            break;
        case 11: { // a probe moved and resized, maybe inverted or huge
            auto* probe = static_cast<BoxImage*>(probes[rng() % 3]);
            probe->width = rng() % 8 == 0 ? 2000 : 1 + int32_t(rng() % 40);
            probe->height = rng() % 8 == 0 ? -int32_t(rng() % 30) : 1 + int32_t(rng() % 40);
            probe->SetPosition(GxFixedFromPixel(int32_t(rng() % 260) - 30), GxFixedFromPixel(int32_t(rng() % 200) - 20));
            probe->MarkDirty();
            break;
        }
        case 12:
            probes[3]->SetPosition(GxFixed(int32_t(rng() % (260 << 11)) - (30 << 11)),
                                   GxFixed(int32_t(rng() % (200 << 11)) - (20 << 11)));
            break;
        case 13: // a child of a child, which a walk of the tree goes down to
        case 14:
            if (GxNode* below = child->FirstChild()) {
                tree->DeleteNode(below);
            } else {
                auto* box = new BoxImage(20 + int32_t(rng() % 30), 20 + int32_t(rng() % 30), 0xFFFF);
                box->boxCollision = 1;
                box->SetPosition(GxFixedFromPixel(int32_t(rng() % 80) - 40), GxFixedFromPixel(int32_t(rng() % 80) - 40));
                tree->AttachNode(child, box);
            }
            break;
        default:
            break;
        }
        if (!walked) {
            if (rng() % 2)
                tree->UpdateAll();
            else
                tree->UpdateChanged();
        }
        children = Children();
        const std::string what = "step " + std::to_string(step);
        for (GxNode* probe : probes)
            ASSERT_NO_FATAL_FAILURE(Compare(probe, what.c_str()));
        // A child of the list counted against its own list, as the tree
        // holds it.
        if (!walked) {
            ASSERT_NO_FATAL_FAILURE(Compare(children[rng() % children.size()], what.c_str()));
        }
    }
    // The changes must leave something to find.
    EXPECT_GT(hits, counts / 10);
}

// A long list whose grid a walk of the tree asked while no child had
// children: a child that gains one far from its own place is gone down to.
TEST_F(ChildGridTest, AWalkOfTheTreeGoesDownToAChildThatGainedAChild)
{
    parent = Attach(new BoxImage(4, 4, 0));
    std::vector<BoxImage*> tiles;
    for (int32_t k = 0; k < 40; k++) {
        tiles.push_back(new BoxImage(3, 3, 0xFFFF));
        tiles.back()->boxCollision = 1;
        tiles.back()->SetPosition(GxFixedFromPixel(4 * k), 0);
        tree->AttachNode(parent, tiles.back());
    }
    auto* probe = Attach(new BoxImage(5, 5, 0xFFFF));
    probe->boxCollision = 1;
    probe->SetPosition(GxFixedFromPixel(61), GxFixedFromPixel(1));
    tree->UpdateAll();
    NodeList list;
    // Among the tiles: the grid is made.
    EXPECT_EQ(tree->CollideAll(probe, list), 1);
    EXPECT_EQ(list.count, 2);
    auto* below = new BoxImage(6, 6, 0xFFFF);
    below->boxCollision = 1;
    below->SetPosition(GxFixedFromPixel(-40), GxFixedFromPixel(99));
    tree->AttachNode(tiles[25], below);
    probe->SetPosition(GxFixedFromPixel(60), GxFixedFromPixel(100));
    tree->UpdateAll();
    EXPECT_EQ(tree->CollideAll(probe, list), 1);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list[0], below);
}

// Thousands of tiles on a lattice, and a node counted at many places among
// them: each count looks at the children near the node, not at the list;
// after the list's parent moved, the first count reads each child once.
TEST_F(ChildGridTest, ACountLooksAtTheChildrenNearTheNode)
{
    constexpr int32_t kTiles = 4000;
    parent = Attach(new BoxImage(4, 4, 0));
    for (int32_t k = 0; k < kTiles; k++) {
        auto* tile = new BoxImage(3, 3, 0xFFFF);
        tile->boxCollision = 1;
        tile->SetPosition(GxFixedFromPixel(4 * (k % 80)), GxFixedFromPixel(4 * (k / 80)));
        tree->AttachNode(parent, tile);
    }
    auto* probe = Attach(new BoxImage(2, 2, 0xFFFF));
    probe->boxCollision = 1;
    tree->UpdateAll();
    NodeList list;
    tree->CollideNode(probe, parent, list); // the grid is made
    // Whether the matrix scrolled since a count last read the children.
    bool scrolled = false;
    int32_t met = 0, reads = 0;
    for (int32_t k = 0; k < 400; k++) {
        if (k % 10 == 0) {
            parent->SetPosition(GxFixedFromPixel(k / 10), 0);
            tree->UpdateChanged();
            scrolled = true;
        }
        probe->SetPosition(GxFixedFromPixel(3 * k % 320), GxFixedFromPixel(7 * k % 200));
        tree->UpdateChanged();
        GxNode::walkSteps = 0;
        met += tree->CollideNode(probe, parent, list) > 0;
        // A walk of the tree, through the matrix, looks at its children
        // near the node too.
        const uint64_t count = GxNode::walkSteps;
        NodeList all;
        tree->CollideAll(probe, all);
        EXPECT_LE(GxNode::walkSteps - count, 2 * 9u + 3) << "nodes a walk of the tree looked at";
        if (count <= 9)
            continue;
        EXPECT_TRUE(scrolled) << "count " << k << " looked at " << count << " children";
        EXPECT_LE(count, uint64_t(kTiles) + 9) << "count " << k;
        scrolled = false;
        reads++;
    }
    EXPECT_LE(reads, 40);
    EXPECT_GT(met, 100);
}

} // namespace

// Collision counts. Cheap rejections come first (node kinds, bounds,
// visibility, alpha); bitmaps are then compared 32 pixels at a time, the
// right bitmap's words shifted into the left one's word grid, and set bits
// counted with a population count. Nothing here allocates. Sums are kept in
// 64 bits and saturate at the largest count, so huge overlaps of box
// collision nodes cannot wrap into small or negative counts.
#include "sprite/GxCollision.h"

#include <algorithm>
#include <bit>
#include <climits>

#include "sprite/GxCollisionBits.h"
#include "sprite/GxNode.h"
#include "sprite/GxNodeTree.h"
#include "sprite/GxRenderEngine.h"
#include "sprite/GxResource.h"
#include "sprite/GxSprite.h"

// The counts are built twice, with the processor's population-count
// instruction and without, and the loader picks the one the processor runs.
// ThreadSanitizer instruments the loader's chooser, which then runs before
// its runtime exists, so that build takes the plain form.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define PEL_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define PEL_POPCOUNT_CLONES
#endif

namespace {

int32_t Saturate(int64_t v) { return (int32_t)std::min<int64_t>(v, INT32_MAX); }

bool Collides(GxNode* n)
{
    if (n->ToSprite() || n->ToCanvas())
        return true;
    GxImage* image = n->ToImage();
    return image && image->boxCollision;
}

bool IsTiled(GxNode* n)
{
    GxSprite* s = n->ToSprite();
    return s && s->tilingMode != GxSprite::kTileNone;
}

GxCollisionBits* BitsOf(GxImage* image)
{
    GxResource* r = image->GetResource();
    return r ? r->GetCollisionBits(image) : nullptr;
}

GxFixed AddPixel(GxFixed v, int sign)
{
    return (GxFixed)std::clamp<int64_t>((int64_t)v + sign * (int64_t)kGxFixedOne, INT32_MIN, INT32_MAX);
}

} // namespace

PEL_POPCOUNT_CLONES
int32_t GxCollisionBits::CountInRect(const GxCollisionBits* bits, int32_t ox, int32_t oy, const GxRect& r)
{
    if (!bits || !r.Valid())
        return 0;
    const int64_t n = r.Width(), m = r.Height();
    const int64_t firstWord = ((int64_t)ox >= 0 ? ox : (int64_t)ox - 31) / 32;
    const int64_t lastCol = (int64_t)ox + n - 1;
    const int64_t lastWord = (lastCol >= 0 ? lastCol : lastCol - 31) / 32;
    const int64_t w0 = std::max<int64_t>(firstWord, 0), w1 = std::min<int64_t>(lastWord, bits->wordsPerRow - 1);
    const int64_t row0 = std::max<int32_t>(oy, 0);
    const int64_t row1 = std::min<int64_t>(row0 + m, bits->rows);
    int64_t sum = 0;
    for (int64_t y = row0; y < row1 && w0 <= w1; y++) {
        const uint32_t* row = bits->words + y * bits->wordsPerRow;
        for (int64_t w = w0; w <= w1; w++)
            sum += std::popcount(row[w]);
    }
    return Saturate(sum);
}

PEL_POPCOUNT_CLONES
int32_t GxCollisionBits::CountAnd(const GxCollisionBits* a, int32_t dx, int32_t dy, const GxRect& r,
                                  const GxCollisionBits* b)
{
    if (!a || !b || !r.Valid() || dx < 0)
        return 0;
    // Words of a's row that the rectangle spans, from word dx / 32 on; b's
    // word j - 1 still reaches word j of that span, so b gives at most one
    // word more than it has.
    int64_t n = ((int64_t)r.x1 - r.x0 + dx) / 32 - dx / 32 + 1;
    n = std::min<int64_t>({n, a->wordsPerRow, (int64_t)b->wordsPerRow + 1});
    // Words of a's row from dx / 32 on; beyond them a is empty and adds nothing.
    const int64_t aWords = a->wordsPerRow - dx / 32;
    n = std::min(n, aWords);
    if (n <= 0)
        return 0;
    const int s = dx % 32;
    // b's words 0 .. full - 1 exist; word j == b's word count, when still in
    // the span, holds only the bits carried over from b's last word.
    const int64_t full = std::min<int64_t>(n, b->wordsPerRow);
    int64_t rowA = dy >= 0 ? dy : 0, rowB = dy >= 0 ? 0 : -(int64_t)dy;
    int64_t sum = 0;
    for (int64_t k = r.Height(); k > 0; k--, rowA++, rowB++) {
        if (rowA >= a->rows || rowB >= b->rows)
            break;
        const uint32_t* ra = a->words + rowA * a->wordsPerRow + dx / 32;
        const uint32_t* rb = b->words + rowB * b->wordsPerRow;
        // Word j of the span holds b's word j shifted right by s and the
        // s low bits of word j - 1 above it.
        uint64_t carry = 0;
        int64_t j = 0;
        for (; j < full; j++) {
            carry = carry << 32 | rb[j];
            sum += std::popcount(ra[j] & (uint32_t)(carry >> s));
        }
        if (j < n)
            sum += std::popcount(ra[j] & (uint32_t)((carry << 32) >> s));
    }
    return Saturate(sum);
}

int32_t CollidePair(GxImage* a, GxImage* b)
{
    GxImage* left = a->ownBounds.x0 < b->ownBounds.x0 ? a : b;
    GxImage* right = left == a ? b : a;
    GxRect i = left->ownBounds.Intersect(right->ownBounds);
    if (!i.Valid())
        return 0;
    const bool leftBox = left->boxCollision != 0, rightBox = right->boxCollision != 0;
    if (leftBox && rightBox)
        return Saturate(i.Width() * i.Height());
    if (rightBox)
        return GxCollisionBits::CountInRect(BitsOf(left), i.x0 - left->ownBounds.x0, i.y0 - left->ownBounds.y0, i);
    if (leftBox)
        return GxCollisionBits::CountInRect(BitsOf(right), i.x0 - right->ownBounds.x0, i.y0 - right->ownBounds.y0,
                                            i);
    GxCollisionBits* lb = BitsOf(left);
    GxCollisionBits* rb = lb ? BitsOf(right) : nullptr;
    if (!rb)
        return 0;
    int64_t dx = (int64_t)right->ownBounds.x0 - left->ownBounds.x0;
    int64_t dy = (int64_t)right->ownBounds.y0 - left->ownBounds.y0;
    if (dx > INT32_MAX || dy > INT32_MAX || dy < INT32_MIN)
        return 0; // no bitmap is that large
    return GxCollisionBits::CountAnd(lb, (int32_t)dx, (int32_t)dy, i, rb);
}

CollisionPair::CollisionPair(GxImage* a, GxImage* b) : a_(a), b_(b), savedA_(a->ownBounds), savedB_(b->ownBounds)
{
    if (GxSprite* s = a->ToSprite())
        s->ComputeBounds(true);
    if (GxSprite* s = b->ToSprite())
        s->ComputeBounds(true);
    tiled_ = IsTiled(a) ? a->ToSprite() : b->ToSprite();
    other_ = tiled_ == a ? b : a;

    GxFixed object[2];
    if (!tiled_->ScreenToObject(other_->ownBounds.x0, other_->ownBounds.y0, object))
        return;
    int32_t px = GxFixedToPixel(object[0]), py = GxFixedToPixel(object[1]);
    int32_t wx = px, wy = py;
    tiled_->WrapToTile(wx, wy);
    const int64_t mx = (int64_t)wx - px, my = (int64_t)wy - py;
    GxRect& o = other_->ownBounds;
    auto move = [](int32_t v, int64_t d) { return (int32_t)std::clamp<int64_t>(v + d, INT32_MIN, INT32_MAX); };
    o = GxRect{move(o.x0, mx), move(o.y0, my), move(o.x1, mx), move(o.y1, my)};
}

CollisionPair::~CollisionPair()
{
    for (GxImage* n : {a_, b_}) {
        if (GxSprite* s = n->ToSprite())
            s->ComputeBounds(false);
        else
            n->ownBounds = n == a_ ? savedA_ : savedB_;
    }
}

int32_t CollisionPair::Count()
{
    const int32_t mode = tiled_->tilingMode;
    if (mode != GxSprite::kTileHorizontal && mode != GxSprite::kTileVertical)
        return 0;
    const bool horizontal = mode == GxSprite::kTileHorizontal;
    GxRect& t = tiled_->ownBounds;
    const GxRect& o = other_->ownBounds;
    int64_t sum = 0;
    for (;;) {
        int32_t t0 = horizontal ? t.x0 : t.y0, t1 = horizontal ? t.x1 : t.y1;
        int32_t o0 = horizontal ? o.x0 : o.y0, o1 = horizontal ? o.x1 : o.y1;
        if (!(t1 >= o0 && o1 >= t0))
            break;
        sum += CollidePair(a_, b_);
        // A tile narrower than one pixel never leaves the other node: stop.
        int64_t w = (int64_t)t1 - t0 + 1;
        if (w < 1 || (int64_t)t1 + w > INT32_MAX || sum >= INT32_MAX)
            break;
        if (horizontal) {
            t.x0 += (int32_t)w;
            t.x1 += (int32_t)w;
        } else {
            t.y0 += (int32_t)w;
            t.y1 += (int32_t)w;
        }
    }
    return Saturate(sum);
}

int32_t GxNode::Collide(GxNode* a, GxNode* b)
{
    if (!a || !b || !Collides(a) || !Collides(b))
        return 0;
    if (!a->ownBounds.Meets(b->ownBounds))
        return 0;
    if (!IsVisibleInTree(a, false) || !IsVisibleInTree(b, false))
        return 0;
    if (a->compositeColor.alpha == 0 || b->compositeColor.alpha == 0)
        return 0;
    GxImage* ia = a->ToImage();
    GxImage* ib = b->ToImage();
    if (!IsTiled(a) && !IsTiled(b))
        return CollidePair(ia, ib);
    CollisionPair pair(ia, ib);
    return pair.Count();
}

void GxNode::MoveAndCollide(GxNode* node, GxNode* other, int32_t& dx, int32_t& dy, bool withChildren)
{
    dx = dy = 0;
    if (!node || !other)
        return;
    const GxFixed x = node->localTransform.x, y = node->localTransform.y;
    const GxFixed probes[4][2] = {{AddPixel(x, 1), y}, {AddPixel(x, -1), y}, {x, AddPixel(y, 1)}, {x, AddPixel(y, -1)}};
    GxRenderEngine* engine = GxRenderEngine::Instance();
    GxNodeTree* tree = engine ? engine->tree : nullptr;
    GxNodeList list;
    int32_t count[4];
    for (int i = 0; i < 4; i++) {
        node->SetPosition(probes[i][0], probes[i][1]);
        node->ComputeTransform();
        count[i] = Collide(node, other);
        if (withChildren && count[i] == 0 && tree)
            count[i] = tree->CollideNode(node, other, list);
    }
    dx = count[0] - count[1];
    dy = count[2] - count[3];
    node->SetPosition(x, y);
    node->ComputeTransform();
}

/*
 * Indexes rectangles in a loose multi-level grid. Place derives a level from the extent and a cell
 * from the top left corner, unlinks the item through Take and links it at the head of its new
 * cell. Items, table slots and per-level member lists refer to one another by index, so Take,
 * Place and Rehash must keep all three in step. usedCells_, which also counts emptied cells,
 * decides when the table is rebuilt; heldCells_ decides its new size.
 */
#include "sprite/GxBoundsGrid.h"

#include <climits>
#include <cstring>

#include "foundation/Allocation.h"

uint64_t GxBoundsGrid::querySteps = 0;

namespace {

constexpr uint32_t kFirstCellBits = 8;

} // namespace

int32_t GxBoundsGrid::LevelOf(const GxRect& n)
{
    // Widened first, since the difference of two int32 corners can need 33 bits. Extent 5 gives
    // level 3 (cells of 8); the largest, 2^32 - 1, gives 32, the last index of levels_.
    const uint64_t wide = uint64_t(int64_t(n.x1) - n.x0), high = uint64_t(int64_t(n.y1) - n.y0);
    const uint64_t extent = wide > high ? wide : high;
    // The finest cells wider than the extent.
    return extent == 0 ? 0 : 64 - __builtin_clzll(extent);
}

GxBoundsGrid::Patch GxBoundsGrid::PatchOf(const GxRect& r)
{
    const GxRect n = Normalised(r);
    const uint64_t extent = uint64_t(int64_t(n.x1) - n.x0) | uint64_t(int64_t(n.y1) - n.y0);
    // Cells as wide as the rectangle's extent hold it within two a side.
    int32_t level = extent > 1 ? 64 - __builtin_clzll(extent - 1) : 0;
    // At level 31 every int32 coordinate falls in cell -1 or 0, so two cells a side still suffice.
    if (level > kLevels - 2)
        level = kLevels - 2;
    for (;; level++) {
        const int64_t x0 = int64_t(n.x0) >> level, y0 = int64_t(n.y0) >> level;
        const int64_t x1 = int64_t(n.x1) >> level, y1 = int64_t(n.y1) >> level;
        if ((x1 - x0 <= 1 && y1 - y0 <= 1) || level >= kLevels - 2)
            return Patch{level, x0, y0, x1, y1};
    }
}

GxRect GxBoundsGrid::CellsRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int32_t level)
{
    const auto clamp = [](int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); };
    GxRect r;
    // Multiplied because cell coordinates can be negative. Corners are inclusive: at level 3, cell
    // 1 spans 8 to 15 and cell -1 spans -8 to -1.
    r.x0 = clamp(x0 * (int64_t(1) << level));
    r.y0 = clamp(y0 * (int64_t(1) << level));
    r.x1 = clamp((x1 + 1) * (int64_t(1) << level) - 1);
    r.y1 = clamp((y1 + 1) * (int64_t(1) << level) - 1);
    return r;
}

// Into a table at least four times as large as the cells held, leaving
// behind the cells that no item holds; the items learn their cells' new
// slots.
bool GxBoundsGrid::Rehash()
{
    uint32_t bits = kFirstCellBits;
    // Counts held cells only, so a rebuild may keep or shrink the size: 63 held cells fit 256
    // slots, 64 need 512.
    while ((uint64_t(heldCells_) + 1) * 4 > (uint64_t(1) << bits))
        bits++;
    const size_t size = size_t(1) << bits;
    auto* fresh = static_cast<Cell*>(engine_malloc(size * sizeof(Cell)));
    if (!fresh)
        return false;
    // All bits set makes each level -1, the mark of a free slot.
    std::memset(static_cast<void*>(fresh), 0xFF, size * sizeof(Cell));
    Cell* old = cells_;
    const size_t oldSize = old ? size_t(1) << cellBits_ : 0;
    // Installed before the loop because SlotOf hashes with cellBits_.
    cells_ = fresh;
    cellBits_ = bits;
    usedCells_ = 0;
    const uint32_t mask = uint32_t(size - 1);
    for (size_t k = 0; k < oldSize; k++) {
        const Cell& c = old[k];
        if (c.level < 0 || c.head < 0)
            continue;
        uint32_t i = SlotOf(c.x, c.y, c.level);
        while (cells_[i].level >= 0)
            i = (i + 1) & mask;
        cells_[i] = c;
        usedCells_++;
        for (int32_t item = c.head; item >= 0; item = items_.data[item].next)
            items_.data[item].cell = int32_t(i);
    }
    engine_free(old);
    return true;
}

int32_t GxBoundsGrid::FindOrAddCell(int64_t x, int64_t y, int32_t level)
{
    // At most half the slots are ever taken, so every probe, here and in FindCell, ends at a free
    // slot.
    if (!cells_ || (uint64_t(usedCells_) + 1) * 2 > (uint64_t(1) << cellBits_))
        if (!Rehash())
            return -1;
    const uint32_t mask = (1u << cellBits_) - 1;
    for (uint32_t i = SlotOf(x, y, level);; i = (i + 1) & mask) {
        Cell& c = cells_[i];
        if (c.level < 0) {
            c = Cell{int32_t(x), int32_t(y), level, -1};
            usedCells_++;
            return int32_t(i);
        }
        if (c.x == x && c.y == y && c.level == level)
            return int32_t(i);
    }
}

void GxBoundsGrid::Take(int32_t id)
{
    Item& item = items_.data[id];
    if (item.level < 0)
        return;
    // An emptied cell keeps its slot and level; freeing it would cut the probe chains that run
    // past it.
    if (item.prev >= 0)
        items_.data[item.prev].next = item.next;
    else if ((cells_[item.cell].head = item.next) < 0)
        heldCells_--;
    if (item.next >= 0)
        items_.data[item.next].prev = item.prev;
    // The level's last member fills the gap, which keeps removal constant in time. When the item
    // is itself the last, these writes change nothing that outlives the reset below.
    DynArray<int32_t>& members = levels_[item.level];
    const int32_t last = members.data[members.count - 1];
    members.data[item.levelPlace] = last;
    items_.data[last].levelPlace = item.levelPlace;
    if (--members.count == 0)
        occupied_ &= ~(uint64_t(1) << item.level);
    item.level = item.cell = item.next = item.prev = item.levelPlace = -1;
}

bool GxBoundsGrid::Place(int32_t id, bool present, const GxRect& rect)
{
    while (items_.count <= id)
        if (items_.PushBack(Item{}) < 0)
            return false;
    const GxRect n = Normalised(rect);
    const int32_t level = LevelOf(n);
    const int64_t x = int64_t(n.x0) >> level, y = int64_t(n.y0) >> level;
    Item& item = items_.data[id];
    // An item that is out has level -1, which no computed level equals, so its cell is not read.
    if (present && item.level == level && cells_[item.cell].x == x && cells_[item.cell].y == y) {
        // Within its cell: nothing else moves.
        item.rect = n;
        return true;
    }
    Take(id);
    if (!present)
        return true;
    // May rebuild the table and renumber slots, so the index is taken only after Take and used
    // before any further insertion.
    const int32_t cell = FindOrAddCell(x, y, level);
    if (cell < 0)
        return false;
    const int32_t place = levels_[level].PushBack(id);
    if (place < 0)
        return false;
    occupied_ |= uint64_t(1) << level;
    Item& placed = items_.data[id];
    Cell& c = cells_[cell];
    placed = Item{n, level, cell, c.head, -1, place};
    if (c.head >= 0)
        items_.data[c.head].prev = id;
    else
        heldCells_++;
    c.head = id;
    return true;
}

void GxBoundsGrid::Clear()
{
    // A table that a larger use left mostly empty goes.
    if (cells_ && cellBits_ > 12 && (uint64_t(heldCells_) * 16 < (uint64_t(1) << cellBits_))) {
        // Decided before the counts are reset: 8192 slots go when fewer than 512 cells are held,
        // sparing later calls the cost of wiping them.
        engine_free(cells_);
        cells_ = nullptr;
        cellBits_ = 0;
    }
    if (cells_)
        std::memset(static_cast<void*>(cells_), 0xFF, (size_t(1) << cellBits_) * sizeof(Cell));
    usedCells_ = heldCells_ = 0;
    items_.Truncate();
    for (DynArray<int32_t>& level : levels_)
        level.Truncate();
    occupied_ = 0;
}

void GxBoundsGrid::Release()
{
    engine_free(cells_);
    cells_ = nullptr;
    cellBits_ = 0;
    usedCells_ = heldCells_ = 0;
    items_.Clear();
    for (DynArray<int32_t>& level : levels_)
        level.Clear();
    // With no level marked, Query never probes the missing table; the next insertion builds a new
    // one.
    occupied_ = 0;
}

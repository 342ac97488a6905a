/* Const tables: a game's unit kinds and its default settings kept in const
   structs, copied into locals and statics that the program then changes,
   passed and returned by value and through pointers to const; a const
   union of tagged limits; the exit code is read from a copy of a const
   struct. */
typedef struct {
    int low, high;
} Range;

typedef struct {
    char name[12];
    int cost;
    Range damage;
    double speed;
} Kind;

typedef struct {
    int lives;
    Range level;
    Kind start;
} Settings;

typedef union {
    int count;
    double seconds;
} Limit;

const Kind kinds[4] = {
    { "scout", 10, { 1, 3 }, 2.5 },
    { "soldier", 25, { 4, 8 }, 1.25 },
    { "tank", 90, { 10, 20 }, 0.5 },
    { "medic", 30, { 0, 1 }, 1.5 },
};
const Settings defaults = { 3, { 1, 10 }, { "recruit", 5, { 2, 4 }, 1.0 } };
const Limit time_limit = { 300 };
const Range narrow = { 2, 5 };

/* Copies made when the program is loaded. */
Settings current = defaults;
Kind roster[3] = { kinds[0], kinds[2], defaults.start };
Limit limit = time_limit;

int average(Range r) {
    return (r.low + r.high) / 2;
}

Range widen(const Range r, int by) {
    Range wider = r;
    wider.low -= by;
    wider.high += by;
    return wider;
}

const Kind *cheapest(const Kind *table, int n) {
    const Kind *best = &table[0];
    int i;
    for (i = 1; i < n; i++)
        if (table[i].cost < best->cost)
            best = &table[i];
    return best;
}

Kind strongest(void) {
    Kind best = kinds[0];
    int i;
    for (i = 1; i < 4; i++)
        if (average(kinds[i].damage) > average(best.damage))
            best = kinds[i];
    return best;
}

void show(const char *label, Kind k) {
    printf("%-8s %-8s cost %3d damage %2d-%-2d speed %.2f\n", label, k.name, k.cost, k.damage.low,
           k.damage.high, k.speed);
}

int main(void) {
    const Kind *pick = cheapest(kinds, 4);
    Kind hero = *pick;
    Kind boss = strongest();
    const Settings saved = defaults;
    Settings game = saved;
    Range bounds[2] = { narrow, { 0, 100 } };
    static Range seen = narrow;
    Range r = widen(narrow, 3);
    int i, total = 0;

    strcpy(hero.name, "hero");
    hero.cost += kinds[1].cost;
    hero.damage.high *= defaults.level.high;
    show("hero", hero);
    show("boss", boss);
    show("cheapest", *pick);
    show("start", game.start);
    for (i = 0; i < 3; i++)
        show("roster", roster[i]);

    game.lives += defaults.lives;
    game.level = narrow;
    current.lives--;
    printf("lives %d/%d/%d level %d-%d\n", game.lives, current.lives, defaults.lives, game.level.low,
           game.level.high);
    printf("bounds %d-%d %d-%d seen %d-%d widened %d-%d\n", bounds[0].low, bounds[0].high, bounds[1].low,
           bounds[1].high, seen.low, seen.high, r.low, r.high);
    for (i = 0; i < 4; i++)
        total += kinds[i].cost * average(kinds[i].damage);
    printf("total %d limit %d %d\n", total, limit.count, time_limit.count);
    limit.seconds = 12.5;
    printf("limit %.1f kind %s\n", limit.seconds, kinds[3].name);
    return saved.start.damage.high + current.lives;
}

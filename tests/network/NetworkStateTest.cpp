// The full game state: the actor index, the script's plain globals and the
// actor tree with each actor's state record, written by one machine and
// applied by a machine that joins; and the whole transfer at the end of the
// handshake.
#include <algorithm>
#include <cstring>

#include "interpreter/compiler/struct_info.h"
#include "interpreter/compiler/symbol_table.h"
#include "interpreter/compiler/type_nodes.h"
#include "interpreter/driver/environment.h"
#include "interpreter/memory/tracked_allocator.h"
#include "network/SessionTestSupport.h"

namespace {

// Gives each test a script environment of its own, in which it declares globals of chosen types,
// fills their storage through Bytes and lets a session write or read them. The sessions of a test
// run in one process and share the engine, its actors and these globals. A test therefore plays
// the second machine by changing the world between writing the state and applying it.
class State : public SessionTest {
protected:
    // The current environment is noted before environment_create, because TearDown has to put
    // script_environment back to it. A note taken afterwards could hold the environment that
    // TearDown destroys.
    void SetUp() override
    {
        SessionTest::SetUp();
        ASSERT_TRUE(xmem_init());
        outer = script_environment;
        environment = environment_create();
        ASSERT_NE(environment, nullptr);
    }
    // Undoes SetUp in reverse. The symbols go first, while the environment they were declared in
    // still exists, and script_environment points to the outer one again before the base fixture
    // cleans up.
    void TearDown() override
    {
        for (Symbol* s : made) {
            symbol_unlink(s);
            symbol_free(s);
        }
        environment_destroy(environment);
        script_environment = outer;
        SessionTest::TearDown();
    }

    // A global variable of that type, with zeroed storage for aggregates.
    Symbol* Global(const char* name, TypeNode* type, uint8_t storage = 0)
    {
        // The symbol is inserted with a plain int as a placeholder. That type chain is freed
        // before the pointer is overwritten with the caller's type, as nothing else here would
        // release it.
        Symbol* s = symbol_insert(NAME_SPACE_ORDINARY, name, TYPE_INT);
        type_free_chain(s->type);
        s->type = type;
        s->storage = storage;
        // The slot is allocated after type and storage are in place. It also sets value.i[0], the
        // cell index that the code below and Bytes use.
        EXPECT_TRUE(symbol_allocate_slot(s, 1));
        // Structs, unions and arrays live in a separate block hung on the cell, while other types
        // keep their value in the cell itself. Bytes hides this difference from the tests.
        if (type->code == TYPE_STRUCT || type->code == TYPE_UNION || type->code == TYPE_ARRAY) {
            void* block = xmem_alloc("", __LINE__, type_sizeof(type));
            std::memset(block, 0, type_sizeof(type));
            EXPECT_TRUE(global_cell_set_storage(s->value.i[0], block));
        }
        made.push_back(s);
        return s;
    }
    static TypeNode* Scalar(int code, uint8_t flags = 0)
    {
        TypeNode* t = type_node_new(code, nullptr);
        t->flags = flags;
        return t;
    }
    static TypeNode* Array(uint32_t length, TypeNode* element)
    {
        TypeNode* t = type_node_new(TYPE_ARRAY, element);
        t->length = length;
        return t;
    }
    // struct { int a; <second> b; }
    static TypeNode* Struct(TypeNode* second)
    {
        TypeNode* t = type_node_new(TYPE_STRUCT, nullptr);
        StructInfo* info = struct_info_new();
        // Clearing the whole record first leaves the fields that are not set below at zero instead
        // of at whatever the allocation held.
        std::memset(info, 0, sizeof *info);
        info->complete = 1;
        info->member_count = 2;
        info->member_types = static_cast<TypeNode**>(xmem_try_alloc_host("", __LINE__, 2 * sizeof(TypeNode*)));
        info->member_names = static_cast<char**>(xmem_try_alloc_host("", __LINE__, 2 * sizeof(char*)));
        info->member_offsets = static_cast<int32_t*>(xmem_try_alloc_host("", __LINE__, 2 * sizeof(int32_t)));
        info->member_types[0] = Scalar(TYPE_INT);
        info->member_types[1] = second;
        info->member_names[0] = string_save_host("a");
        info->member_names[1] = string_save_host("b");
        // The second member follows the int directly, with no padding after it. With a short as
        // second member, a lies at 0, b at 4 and the size is 4 + 2 = 6, which is why the globals
        // test clears 6 bytes of pair.
        info->member_offsets[0] = 0;
        info->member_offsets[1] = 4;
        info->size = 4 + static_cast<int32_t>(type_sizeof(second));
        info->alignment = 4;
        t->struct_info = info;
        return t;
    }
    // Returns the attached block if the cell has one, else the address of the value inside the
    // cell. It looks the cell up in the current script_environment, so it works while the test's
    // environment is the current one.
    static uint8_t* Bytes(Symbol* s)
    {
        if (void* storage = global_cell_storage(s->value.i[0]))
            return static_cast<uint8_t*>(storage);
        return reinterpret_cast<uint8_t*>(&script_environment->global_cells[s->value.i[0]].value);
    }
    // The names a globals section carries, in order.
    static std::vector<std::string> SectionNames(BitStream& s)
    {
        std::vector<std::string> names;
        s.SetReadPosition(0);
        for (;;) {
            // An entry is a 32-bit byte count, the name and then that many bytes of value. A count
            // of zero ends the section, and a failed read ends the loop too, so a cut-off stream
            // cannot keep it running.
            uint32_t size = 0;
            char name[64];
            if (!s.Read(size) || size == 0 || !SessionStringTable().ReadString(name, sizeof name, s))
                break;
            names.push_back(name);
            // Steps over the value without decoding it. The position counts bits, so a 4-byte
            // value moves it by 32. The cast widens the count before the multiplication, which
            // could otherwise wrap in 32 bits.
            s.SetReadPosition(s.ReadPosition() + int64_t(size) * 8);
        }
        return names;
    }

    ScriptEnvironment* outer = nullptr;
    ScriptEnvironment* environment = nullptr;
    // The symbols made by Global, kept so that TearDown can unlink and free each of them.
    std::vector<Symbol*> made;
};

// Declares one global for each case the writer has to tell apart: four plain ones that travel,
// then pointers, a reference, a constant, a read-only value, a typedef and an overlong name that
// stay behind.
TEST_F(State, PlainGlobalsTravelAndNothingThatHoldsAnAddressDoes)
{
    Symbol* score = Global("score", Scalar(TYPE_LONG));
    Symbol* ratio = Global("ratio", Scalar(TYPE_DOUBLE));
    Symbol* label = Global("label", Array(16, Scalar(TYPE_CHAR)));
    Symbol* pair = Global("pair", Struct(Scalar(TYPE_SHORT)));
    Global("linked", Struct(type_node_new(TYPE_POINTER, Scalar(TYPE_INT))));
    // The pointer sits two levels down, in a struct inside an array inside a struct, so a check of
    // the direct members alone would let it through.
    Global("nested", Struct(Array(2, Struct(type_node_new(TYPE_POINTER, Scalar(TYPE_CHAR))))));
    Global("cursor", type_node_new(TYPE_POINTER, Scalar(TYPE_INT)));
    Global("limit", Scalar(TYPE_INT, TYPE_FLAG_CONSTANT));
    Global("frozen", Scalar(TYPE_INT, TYPE_FLAG_READ_ONLY));
    Global("counter_t", Scalar(TYPE_INT), STORAGE_TYPEDEF);
    Global("bound", type_node_new(TYPE_REFERENCE, Scalar(TYPE_INT)));
    // This name has 38 characters and SectionNames reads into 64, so its absence from the list
    // comes from the writer and not from the test's own buffer.
    Global("a_name_much_longer_than_the_wire_keeps", Scalar(TYPE_INT));

    int32_t scoreValue = 1234;
    double ratioValue = 0.75;
    std::memcpy(Bytes(score), &scoreValue, 4);
    std::memcpy(Bytes(ratio), &ratioValue, 8);
    std::strcpy(reinterpret_cast<char*>(Bytes(label)), "hello");
    Bytes(pair)[0] = 9;
    Bytes(pair)[4] = 7;

    BitStream s;
    a->WriteScriptGlobals(s);
    std::vector<std::string> names = SectionNames(s);
    // Sorted so that the comparison does not depend on the order in which the writer walks the
    // symbols.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"label", "pair", "ratio", "score"}));

    // The joiner's values differ; the state brings them back.
    std::memset(Bytes(score), 0, 4);
    std::memset(Bytes(ratio), 0, 8);
    // Filling all 16 characters leaves no terminator, so the string compares equal later only if
    // the state brought the zero after "hello" as well.
    std::memset(Bytes(label), 'x', 16);
    std::memset(Bytes(pair), 0, 6);
    s.SetReadPosition(0);
    a->ReadScriptGlobals(s);
    EXPECT_EQ(std::memcmp(Bytes(score), &scoreValue, 4), 0);
    EXPECT_EQ(std::memcmp(Bytes(ratio), &ratioValue, 8), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(Bytes(label)), "hello");
    EXPECT_EQ(Bytes(pair)[0], 9);
    EXPECT_EQ(Bytes(pair)[4], 7);
}

// Builds the section by hand, since the writer would not produce such entries from these globals.
// Both globals must keep their bytes, and the reader must still find the start of each following
// entry.
TEST_F(State, AGlobalOfAnotherSizeOrKindKeepsItsValue)
{
    Symbol* level = Global("level", Scalar(TYPE_INT));
    Symbol* cursor = Global("cursor", type_node_new(TYPE_POINTER, Scalar(TYPE_INT)));
    int32_t mine = 5;
    std::memcpy(Bytes(level), &mine, 4);
    std::memset(Bytes(cursor), 0x11, 12);
    BitStream s;
    s.Write(uint32_t(8)); // a peer's level is a double
    WriteName(s, "level");
    double theirs = 2.5;
    s.WriteBytes(&theirs, 8);
    // The 12 bytes match the size of the local pointer, so a comparison of sizes would accept
    // them. It is the kind of the global that has to refuse the entry.
    s.Write(uint32_t(12)); // a peer's pointer: never written here
    WriteName(s, "cursor");
    uint8_t address[12];
    std::memset(address, 0xEE, sizeof address);
    s.WriteBytes(address, 12);
    s.Write(uint32_t(4)); // a name unknown here
    WriteName(s, "ghost");
    s.Write(int32_t(1));
    s.Write(uint32_t(0));
    a->ReadScriptGlobals(s);
    EXPECT_EQ(std::memcmp(Bytes(level), &mine, 4), 0);
    EXPECT_EQ(Bytes(cursor)[0], 0x11);
    // A refused entry still has to be skipped by its stated size. Otherwise the next count would
    // be read from the middle of a value.
    EXPECT_EQ(s.BitsLeft(), 0) << "every entry read past";
}

TEST_F(State, TheActorIndexCarriesTheDestroyedFlags)
{
    engine->actorIndex.AddStr("hero", ActorIndexEntry{100, 0});
    engine->actorIndex.AddStr("enemy.0", ActorIndexEntry{200, 0});
    engine->actorIndex.AddStr("enemy.1", ActorIndexEntry{300, 1});
    // A live actor behind the entry enemy.0, to show that reading a destroyed flag acts on the
    // actor and not just on the index.
    Actor* enemy = Sprite("enemy");
    enemy->Activate(0);
    ASSERT_EQ(enemy->cloneIndex, 0);
    BitStream s;
    a->WriteActorIndex(s);
    // The writer destroyed enemy.0 and revived enemy.1 since.
    s.SetReadPosition(0);
    BitStream peer;
    uint32_t count = 0;
    ASSERT_TRUE(s.Read(count));
    EXPECT_EQ(count, 3u);
    // One more than the writer's three, for the unknown entry appended after the loop.
    peer.Write(uint32_t(4));
    for (uint32_t i = 0; i < count; i++) {
        char name[64];
        int32_t clone = 0;
        uint8_t destroyed = 0;
        ASSERT_TRUE(SessionStringTable().ReadString(name, sizeof name, s) && s.Read(clone) && s.ReadBit(destroyed));
        WriteName(peer, name);
        peer.Write(clone);
        // An index of -1 stands for an entry without a clone suffix: hero with -1 gives the key
        // "hero", enemy with 1 gives "enemy.1".
        std::string key = clone == -1 ? name : std::string(name) + "." + std::to_string(clone);
        EXPECT_EQ(destroyed, engine->actorIndex.FindStr(key.c_str())->destroyed) << key;
        // Sends the opposite of each local flag: hero and enemy.0 go from 0 to 1, enemy.1 from 1
        // to 0. A reader that ignored an entry would fail one of the checks below.
        key == "enemy.0" || key == "hero" ? peer.WriteOneBit() : peer.WriteZeroBit();
    }
    WriteName(peer, "unknown");
    peer.Write(int32_t(3));
    peer.WriteOneBit();
    a->ReadActorIndex(peer);
    EXPECT_EQ(engine->actorIndex.FindStr("enemy.0")->destroyed, 1);
    EXPECT_EQ(engine->actorIndex.FindStr("enemy.1")->destroyed, 0);
    EXPECT_EQ(engine->actorIndex.FindStr("hero")->destroyed, 1);
    EXPECT_EQ(engine->actorIndex.FindStr("unknown.3"), nullptr);
    EXPECT_TRUE(enemy->HasFlag(kActorDestroyed)) << "the writer's destroyed actor goes";
    // A count far beyond the entries ends with the data.
    BitStream lying;
    lying.Write(uint32_t(0xFFFFFFFF));
    a->ReadActorIndex(lying);
}

// One session writes the tree and reads it back, with the world altered in between, so each check
// compares a restored value with one that was changed on purpose.
TEST_F(State, AJoiningMachineTakesTheActorTreeOfThePeer)
{
    FakeSet set;
    Actor* parent = Sprite("parent");
    parent->Activate(0);
    parent->SetPos(100, 50, 0);
    Actor* child = Sprite("child");
    child->Activate(0);
    child->SetParent(parent);
    child->SetPos(5, 6, 0);
    Actor* clone = Sprite("parent");
    // Two actors share the name "parent", so the clone index is what tells their records apart.
    clone->ChangeCloneIndex(1);
    clone->Activate(0);
    ASSERT_EQ(clone->cloneIndex, 1);
    Actor* ours = Sprite("ours");
    ours->flags |= kActorNetwork;
    ours->Activate(0);
    ours->ownerAddress = addressA;
    Actor* stray = Sprite("stray");
    stray->flags |= kActorNetwork;
    stray->Activate(0);
    NetAddress strayOwner = stray->ownerAddress;

    BitStream s;
    a->WriteActorTree(s);

    // Here the world has moved on: positions changed, a peer's actor the
    // state does not name has appeared, the child is detached.
    parent->SetPos(1, 1, 0);
    child->DetachToAxis();
    child->SetPos(0, 0, 0);
    Actor* orphan = Sprite("orphan");
    orphan->flags |= kActorNetwork;
    orphan->Activate(0);
    orphan->ownerAddress = NetAddress{Ip(10, 0, 0, 9), kPort};
    // Stray now has the same foreign owner as orphan. The difference left between them is that the
    // state names stray, and this decides which of the two survives.
    stray->ownerAddress = NetAddress{Ip(10, 0, 0, 9), kPort};
    s.SetReadPosition(0);
    a->ReadActorTree(s, true, NetAddress{Ip(10, 0, 0, 2), kPort});

    EXPECT_EQ(parent->vars->x, 100.0);
    EXPECT_EQ(child->parent, parent);
    EXPECT_EQ(child->vars->x, 5.0);
    EXPECT_TRUE(orphan->HasFlag(kActorDestroyed)) << "owned elsewhere and not named: destroyed";
    EXPECT_FALSE(stray->HasFlag(kActorDestroyed)) << "named by the state, which gave it back its owner";
    EXPECT_TRUE(stray->ownerAddress == strayOwner);
    EXPECT_FALSE(ours->HasFlag(kActorDestroyed));
    EXPECT_TRUE(parent->IsAlive() && child->IsAlive() && clone->IsAlive());
    EXPECT_FALSE(view->HasFlag(kActorDestroyed));
}

TEST_F(State, ActorsAreFoundUnderTheirIndexOrMadeWhenMissing)
{
    NetAddress sender{Ip(10, 0, 0, 2), kPort};
    Actor* walker = Sprite("walker");
    walker->Activate(0);
    BitStream record;
    walker->WriteNetState(record);
    // The record is copied out so that it can be sent under three names. It is replayed with its
    // exact bit count, because padding to a full byte would shift every field that follows.
    std::vector<uint8_t> bytes(record.Data(), record.Data() + record.BytesUsed());

    // An unclaimed network actor of the sender takes the index it is sent with.
    Actor* unclaimed = Sprite("runner");
    unclaimed->flags |= kActorNetwork;
    unclaimed->ownerAddress = sender;
    unclaimed->Activate(0);
    ASSERT_TRUE(unclaimed->HasFlag(kActorInPeerList));
    BitStream s;
    // Each entry is the clone index, the name and the state record, and an index of -1 in place of
    // the next entry ends the list.
    s.Write(int32_t(6));
    WriteName(s, "runner");
    s.WriteBits(bytes.data(), record.BitsUsed(), false);
    // A name the game cannot make: its record is read past.
    s.Write(int32_t(0));
    // CreateActor returns null for this name. The reader has to parse the record anyway to reach
    // newcomer, which is why this entry stands before it and not last.
    WriteName(s, "nothing");
    s.WriteBits(bytes.data(), record.BitsUsed(), false);
    // A name made by the create action.
    s.Write(int32_t(3));
    WriteName(s, "newcomer");
    s.WriteBits(bytes.data(), record.BitsUsed(), false);
    s.Write(int32_t(-1));
    struct Creating : RecordingActions {
        Actor* CreateActor(const EngineString& name) override
        {
            asked.push_back(name.GetChars());
            return name.EqualsChars("nothing") ? nullptr : RecordingActions::CreateActor(name);
        }
        std::vector<std::string> asked;
    } creating;
    InstallSessionActionPort(&creating);
    a->ReadActorTree(s, false, sender);
    // The fixture's port is put back before the checks, as creating is a local object and must not
    // stay installed after the test.
    InstallSessionActionPort(&actions);
    EXPECT_EQ(unclaimed->cloneIndex, 6);
    EXPECT_STREQ(unclaimed->vars->clonename, "runner.6");
    // The counter has followed the index that came over the wire.
    EXPECT_EQ(*CloneCounters.FindStr("runner"), 6);
    EXPECT_FALSE(unclaimed->HasFlag(kActorInPeerList));
    EXPECT_EQ(a->peerActors.count, 0);
    // Runner is missing from the requests because the waiting actor was used for it.
    EXPECT_EQ(creating.asked, (std::vector<std::string>{"nothing", "newcomer"}));
    Actor* newcomer = FindLive("newcomer.3");
    ASSERT_NE(newcomer, nullptr);
    EXPECT_TRUE(newcomer->IsAlive());
    EXPECT_STREQ(newcomer->vars->name, "newcomer");
}

// Pumps the two sessions in turn by hand instead of settling them, so that the test can step in
// between the sending of the state and its application. Both share one world, so a change made any
// earlier would end up in the state itself.
TEST_F(State, TheWholeStateArrivesAtTheEndOfTheHandshake)
{
    Symbol* score = Global("score", Scalar(TYPE_LONG));
    int32_t value = 77;
    std::memcpy(Bytes(score), &value, 4);
    Actor* hero = Sprite("hero");
    hero->Activate(0);
    hero->SetPos(40, 30, 0);
    engine->actorIndex.AddStr("hero", ActorIndexEntry{1, 0});

    LoopbackTransport* tp = nullptr;
    NetworkSession* p = Peer(2, &tp);
    p->Connect(Text(addressA).c_str(), kPort, 1);
    p->Pump(0); // 16: 78
    a->Pump(0); // 13, 78: 79
    p->Pump(0); // 79: 82
    a->Pump(0); // 82: 83
    p->Pump(0); // 83: 81, the state of the world now
    EXPECT_EQ(tp->sent.back().data[0], kMessageFullState);
    // The joiner's own world differs.
    hero->SetPos(0, 0, 0);
    std::memset(Bytes(score), 0, 4);
    engine->actorIndex.FindStr("hero")->destroyed = 1;
    a->Pump(0); // 81: applied
    EXPECT_EQ(hero->vars->x, 40.0);
    EXPECT_EQ(std::memcmp(Bytes(score), &value, 4), 0);
    EXPECT_EQ(engine->actorIndex.FindStr("hero")->destroyed, 0);
    EXPECT_NE(a->rememberedPeers.Find(AddressOf(p)), nullptr);
    EXPECT_EQ(a->pendingPeers.count, 0);
}

} // namespace

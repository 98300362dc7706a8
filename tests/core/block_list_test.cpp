/*
 * Checks a fixed-capacity list of owned records through a four-slot instance, and the text setters
 * of the record base type. The tests append records, mark some dead, then look at slots, count and
 * cursor after lookups, walks and purges. Calls that end the process run in forked children, which
 * are judged by exit code and log text.
 */
#include "core/block.h"

#include "support/support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Shared by all tests here, so a test sets it to 0 before the deletions it counts.
int destroyed = 0;

struct Item : Block {
    ~Item() override { destroyed++; }
    void load(const char *, const char *, const char *) override {}
};

using SmallList = BlockList<Item, 4>;

Item *add(SmallList &list, const char *key, bool dead = false)
{
    Item *item = list.add_new();
    item->set_key(key);
    item->dead = dead;
    return item;
}

// The list holds four records, so the fifth add_new is the fatal call.
void overflow_a_list()
{
    static SmallList list;
    for (int i = 0; i < 5; i++)
        list.add_new();
}

// Item overrides load with an empty body; only a plain Block reaches the fatal base version.
void load_a_bare_block()
{
    Block block;
    block.load("", "", "");
}

}  // namespace

TEST(BlockList, AppendFindAndCursor)
{
    SmallList list;
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.find_index("a"), -1);
    Item *a = add(list, "a");
    Item *b = add(list, "b", true);
    Item *b2 = add(list, "b");
    EXPECT_EQ(list.count(), 3);
    EXPECT_STREQ(a->get_name(), "?");
    EXPECT_EQ(list.find_index("b"), 1) << "the first of two equal keys";
    EXPECT_EQ(b->dead, 0) << "a lookup revives a dead record";
    // The lookup above cleared the flag, so it is set again for the walk below to have a dead
    // record to skip.
    b->dead = 1;
    EXPECT_EQ(list.find("B"), nullptr) << "keys compare case-sensitively";

    list.reset_cursor();
    EXPECT_EQ(list.next_live(), a);
    EXPECT_EQ(list.next_live(), b2) << "dead records are skipped";
    Item *late = add(list, "late");
    EXPECT_EQ(list.next_live(), late) << "an element appended during a walk is reached by it";
    EXPECT_EQ(list.next_live(), nullptr);
    EXPECT_EQ(list.next_live(), nullptr);
    // The walk passed four slots, the dead one included, and the repeated call at the end did not
    // move the cursor further.
    EXPECT_EQ(list.cursor, 4);
    EXPECT_EQ(list.at(3), late);
    EXPECT_EQ(list.at(4), nullptr) << "slot N stays null";

    Item *found = list.find_or_create("a");
    EXPECT_EQ(found, a);
}

TEST(BlockList, FindOrCreateGivesTheKey)
{
    SmallList list;
    Item *made = list.find_or_create("weapon_3");
    EXPECT_STREQ(made->get_key(), "weapon_3");
    EXPECT_EQ(list.find_or_create("weapon_3"), made);
    EXPECT_EQ(list.count(), 1);
}

TEST(BlockList, PurgeMovesTheLastIntoEachGap)
{
    destroyed = 0;
    SmallList list;
    add(list, "A", true);
    Item *b = add(list, "B");
    Item *c = add(list, "C", true);
    // Slot 0 is dead, so C moves there from slot 2 and the count drops to 2. The pass goes on to
    // slot 1, so C, though dead, stays until the next purge.
    list.purge_dead();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(list.at(0), c) << "C takes A's place and is not looked at again";
    EXPECT_EQ(list.at(1), b);
    EXPECT_EQ(list.count(), 2);
    list.purge_dead();
    EXPECT_EQ(list.at(0), b);
    EXPECT_EQ(list.count(), 1);

    SmallList tail;
    Item *first = add(tail, "A");
    add(tail, "B", true);
    // The dead record is itself the last one: nothing moves, and its slot becomes null.
    tail.purge_dead();
    EXPECT_EQ(tail.at(0), first);
    EXPECT_EQ(tail.at(1), nullptr);

    SmallList all_dead;
    add(all_dead, "x", true);
    add(all_dead, "y", true);
    all_dead.reset_cursor();
    EXPECT_EQ(all_dead.next_live(), nullptr);
    EXPECT_EQ(all_dead.cursor, 2);

    destroyed = 0;
    SmallList gone;
    add(gone, "p");
    add(gone, "q");
    // A nonzero cursor shows the difference between one left alone and one reset.
    gone.cursor = 1;
    gone.destroy_all();
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(gone.count(), 0);
    EXPECT_EQ(gone.cursor, 1) << "destroy_all leaves the cursor";
}

TEST(BlockList, GetOrCreateKeepsTheTableWithoutGaps)
{
    SmallList list;
    // Asking for index 2 of an empty list also fills slots 0 and 1.
    Item *third = list.get_or_create(2);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(list.at(2), third);
    EXPECT_NE(list.at(0), nullptr);
    EXPECT_EQ(list.get_or_create(0), list.at(0));
}

TEST(BlockList, FatalRoads)
{
    struct Case {
        void (*road)();
        const char *message;
    } cases[] = {
        {overflow_a_list, "List overflow"},
        {load_a_bare_block, "Shouldn't be constructing an vek block!"},
    };
    for (const Case &c : cases) {
        vektest::TempDir dir;
        vektest::ChildResult result = vektest::run_forked(dir.path(), c.road);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_NE(vektest::read_file(dir / "allegro.log").find(c.message), std::string::npos) << c.message;
    }
}

TEST(Block, TextsAndSpecials)
{
    Item item;
    item.set_name("n");
    item.set_file("f");
    item.set_special_c("text");
    EXPECT_STREQ(item.get_name(), "n");
    EXPECT_STREQ(item.specials.c, "text");
    // An empty text is stored as null, not as an empty string.
    item.set_special_c("");
    EXPECT_EQ(item.specials.c, nullptr);
    EXPECT_EQ(item.specials.a, 0);
}

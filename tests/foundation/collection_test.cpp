/*
 * Checks the ordered collection, the slot array it keeps its elements in, and the container of raw
 * elements beneath that. Num supplies the comparison, hash and free that the collections call
 * back, and logs performed calls in a static vector, which a test has to clear before it expects
 * exact contents. walk turns a collection into a list of values through an Iterator, so order
 * checks can compare plain vectors. The collections hold pointers to elements owned by the test,
 * so lookups by equality and lookups by address are checked apart.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "foundation/containr.h"
#include "foundation/iterator.h"
#include "foundation/objarray.h"
#include "foundation/ordcllct.h"
#include "foundation/str.h"

namespace {

// A small element that records the calls made on it.
struct Num : Object {
    explicit Num(int v) : value(v) {}
    // The cast is unchecked, so Num may only be compared with another Num. Returning signs instead
    // of a subtraction avoids overflow for values far apart.
    int compare(Object* other) override {
        int o = static_cast<Num*>(other)->value;
        return value > o ? 1 : (value < o ? -1 : 0);
    }
    int isEqual(Object* other) override {
        return other && static_cast<Num*>(other)->value == value;
    }
    int32_t hash() override { return value; }
    int record(int32_t tag) {
        // Value and argument share one number, so element 2 called with tag 7 logs 207. This shows
        // both the order of the calls and the argument passed.
        seen.push_back(value * 100 + tag);
        return 1;
    }
    // Only counts. The elements live on the stack or in a vector, so a free that released memory
    // would break them when a collection frees its contents.
    int free() override {
        ++freed;
        return 1;
    }
    int value;
    int freed = 0;
    static std::vector<int> seen;
};
std::vector<int> Num::seen;

std::vector<int> walk(OrdCollect& c) {
    // Assumes that every element is a Num, since the cast is unchecked. The loop ends at the first
    // null from next.
    std::vector<int> out;
    Iterator it(c);
    while (Object* o = c.next(it)) out.push_back(static_cast<Num*>(o)->value);
    return out;
}

TEST(OrdCollectTest, GrowthFrom20AndWalkOrder) {
    std::vector<Num> nums;
    // All elements are built before any address is taken, because a growing vector moves its
    // contents and would leave the collection with stale pointers.
    for (int i = 0; i < 101; ++i) nums.emplace_back(i);
    OrdCollect c(20);
    std::vector<int32_t> slotsSeen;
    for (int i = 0; i < 101; ++i) {
        c.add(&nums[i]);
        // Notes the slot count only when it changes, which gives one entry per growth step.
        if (slotsSeen.empty() || slotsSeen.back() != c.array.size())
            slotsSeen.push_back(c.array.size());
    }
    // Each step adds half the present size, rounded down: 45 + 22 = 67, 67 + 33 = 100, and the
    // 101st element takes 100 to 150.
    EXPECT_EQ(slotsSeen, (std::vector<int32_t>{20, 30, 45, 67, 100, 150}));
    EXPECT_EQ(c.count(), 101);
    std::vector<int> expected;
    for (int i = 0; i < 101; ++i) expected.push_back(i);
    EXPECT_EQ(walk(c), expected);
    OrdCollect d;
    EXPECT_EQ(d.array.size(), 10);
    // The eleventh element is the first that does not fit in the default 10 slots, so one growth
    // to 15 follows.
    for (int i = 0; i < 11; ++i) d.add(&nums[i]);
    EXPECT_EQ(d.array.size(), 15);
}

TEST(OrdCollectTest, EmptyWalkAndPastTheEnd) {
    OrdCollect c(20);
    Iterator it(c);
    // next is called twice to show that a walk which has ended stays ended instead of running on
    // into unused slots.
    EXPECT_EQ(c.next(it), nullptr);
    EXPECT_EQ(c.next(it), nullptr);
    EXPECT_EQ(c.first(), nullptr);
    EXPECT_EQ(c.last(), nullptr);
    Num a(1);
    c.add(&a);
    // The iterator was used up while the collection was empty, so it is set back to the start
    // before the new element can be met.
    c.start(it);
    EXPECT_EQ(c.next(it), &a);
    EXPECT_EQ(c.next(it), nullptr);
    EXPECT_EQ(c.next(it), nullptr);
    c.end(it);
    EXPECT_EQ(c.prev(it), &a);
    EXPECT_EQ(c.prev(it), nullptr);
}

TEST(OrdCollectTest, PositionalEdits) {
    Num n0(0), n1(1), n2(2), n3(3), n4(4), other(9);
    OrdCollect c;
    c.add(&n1);
    c.add(&n2);
    // Positions outside the collection append: -1 and 99 both put the element last, while 0 shifts
    // the others up by one. The cases build on each other, so their order matters.
    struct Case {
        int32_t position;
        Num* object;
        std::vector<int> after;
    } inserts[] = {{-1, &n3, {1, 2, 3}}, {99, &n4, {1, 2, 3, 4}}, {0, &n0, {0, 1, 2, 3, 4}}};
    for (const Case& k : inserts) {
        EXPECT_EQ(c.insertAt(k.position, k.object), k.object);
        EXPECT_EQ(walk(c), k.after) << k.position;
    }
    // Five elements are held here, so position 5 is one past the last and nothing is removed.
    EXPECT_EQ(c.removeAt(c.count()), nullptr);
    EXPECT_EQ(c.removeAt(4), &n4);
    EXPECT_EQ(c.array.idAt(4), nullptr); // the freed slot is emptied
    EXPECT_EQ(c.removeAt(0), &n0);
    EXPECT_EQ(walk(c), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c.idAt(-1), nullptr);
    EXPECT_EQ(c.idAt(c.count()), nullptr);
    EXPECT_EQ(c.idAt(1), &n2);
    // other was never added, so there is nothing to replace and the contents stay as they are.
    EXPECT_EQ(c.replaceSame(&other, &n0), nullptr);
    EXPECT_EQ(walk(c), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(c.replaceSame(&n2, &n0), &n2);
    // With three elements, position 3 is out of range. replaceAt does not append as insertAt does.
    EXPECT_EQ(c.replaceAt(3, &n4), nullptr);
    EXPECT_EQ(walk(c), (std::vector<int>{1, 0, 3}));
    // The probe equals n3 by value but is another object. find, indexOf and remove match it
    // through isEqual and return or act on the stored n3, while findSame compares addresses and
    // misses.
    Num probe(3);
    EXPECT_EQ(c.find(&probe), &n3);
    EXPECT_EQ(c.findSame(&probe), nullptr);
    EXPECT_EQ(c.indexOf(&probe), 2);
    EXPECT_EQ(c.remove(&probe), &n3);
    EXPECT_EQ(c.removeSame(&n3), nullptr);
    EXPECT_EQ(c.filter(&n1), &n1); // removed and added again, now last
    EXPECT_EQ(walk(c), (std::vector<int>{0, 1}));
    EXPECT_EQ(c.first(), &n0);
    EXPECT_EQ(c.last(), &n1);
}

TEST(OrdCollectTest, SortBothWays) {
    std::vector<Num> nums;
    for (int v : {5, 3, 9, 1, 3, 7}) nums.emplace_back(v);
    OrdCollect c;
    for (Num& n : nums) c.add(&n);
    // A null second argument leaves the comparison to the elements' own compare. The first
    // argument picks the direction, 1 for ascending and 0 for descending, and the two equal 3s are
    // both kept.
    c.sort(1, nullptr);
    EXPECT_EQ(walk(c), (std::vector<int>{1, 3, 3, 5, 7, 9}));
    c.sort(0, nullptr);
    EXPECT_EQ(walk(c), (std::vector<int>{9, 7, 5, 3, 3, 1}));
    // Strings through their own compare.
    String b("b"), a("a"), cc("c");
    OrdCollect s;
    s.add(&b);
    s.add(&cc);
    s.add(&a);
    s.sort(1, nullptr);
    EXPECT_STREQ(static_cast<String*>(s.first())->gets(), "a");
    EXPECT_STREQ(static_cast<String*>(s.last())->gets(), "c");
}

TEST(OrdCollectTest, PerformOverElementsBothWays) {
    Num a(1), b(2), c(3);
    OrdCollect col;
    col.add(&a);
    col.add(&b);
    col.add(&c);
    Num::seen.clear();
    // The cast to a method of Object holds only because each element is a Num. The call goes to
    // the elements, not to the collection.
    col.doPerform(static_cast<ObjMethod1>(&Num::record), 7);
    EXPECT_EQ(Num::seen, (std::vector<int>{107, 207, 307}));
    Num::seen.clear();
    col.reverseDo(static_cast<ObjMethod1>(&Num::record), 5);
    EXPECT_EQ(Num::seen, (std::vector<int>{305, 205, 105}));
    // Calls free on each element and empties the collection. The sum below shows one call for each
    // of the three.
    col.freeContents();
    EXPECT_EQ(col.count(), 0);
    EXPECT_EQ(a.freed + b.freed + c.freed, 3);
}

TEST(OrdCollectTest, CopyEqualityAndHash) {
    Num a(1), b(2), a2(1), b2(2);
    OrdCollect x, y;
    x.add(&a);
    x.add(&b);
    y.add(&a2);
    y.add(&b2);
    // x and y share no object, so equality here rests on the elements' isEqual in order.
    EXPECT_EQ(x.isEqual(&y), 1);
    EXPECT_EQ(x.hash(), 3);
    y.removeAt(1);
    EXPECT_EQ(x.isEqual(&y), 0);
    OrdCollect z(x);
    EXPECT_EQ(z.count(), 2);
    EXPECT_EQ(z.idAt(0), &a); // elements are shared, not copied
    OrdCollect big(20);
    big.add(&a);
    big.add(&b);
    EXPECT_EQ(x.isEqual(&big), 0); // a different number of slots
    String s("not a collection");
    // A source of an unrelated class is refused with 0 instead of being read as a collection.
    EXPECT_EQ(z.copyFrom(&s), 0);
    EXPECT_EQ(Class::construct("Collection"), nullptr);
    Object* made = Class::construct("OrdCollect");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->iam()->isa(CollectionCls));
    made->free();
}

TEST(ObjArrayTest, SlotsAndGrowth) {
    Num a(1), b(2), c(3);
    ObjArray arr;
    EXPECT_EQ(arr.size(), 10);
    // Position 10 equals the size, so the array grows by half, 10 + 5 = 15. Position 20 then lies
    // beyond 15, and the array grows just far enough to hold it.
    EXPECT_EQ(arr.atPutId(10, &a), &a); // at size: grows by half
    EXPECT_EQ(arr.size(), 15);
    EXPECT_EQ(arr.atPutId(20, &b), &b); // beyond: position + 1
    EXPECT_EQ(arr.size(), 21);
    EXPECT_EQ(arr.add(&c), &c); // the first empty slot
    EXPECT_EQ(arr.indexOfSame(&c), 0);
    *arr[-5] = nullptr;
    // A negative subscript reaches slot 0, so the store through -5 cleared the slot that held c.
    EXPECT_EQ(arr.idAt(0), nullptr);
    *arr[30] = &c;
    // Subscripting past the end grows the array to position + 1, whereas idAt below only returns
    // null and leaves the size alone.
    EXPECT_EQ(arr.size(), 31);
    EXPECT_EQ(arr.idAt(31), nullptr);
    EXPECT_EQ(arr.idAt(-1), nullptr);
    Num probe(2);
    EXPECT_EQ(arr.contains(&probe), 1);
    EXPECT_EQ(arr.find(&probe), &b);
    arr.reset();
    // reset empties the slots but keeps their number.
    EXPECT_EQ(arr.size(), 31);
    EXPECT_EQ(arr.idAt(20), nullptr);
}

TEST(ContainerTest, ElementsInAndOutWithZeroFilledGrowth) {
    Container c(2, 4);
    int32_t v[3] = {11, 22, 33};
    // Three elements from position 1 need four places, so the container of two grows, and the
    // untouched element 0 reads as zero.
    EXPECT_EQ(c.atPut(1, v, 3), 3);
    EXPECT_EQ(c.size(), 4);
    int32_t out[4] = {-1, -1, -1, -1};
    // Nine elements are asked for but only the four present are copied, giving 0, 11, 22, 33.
    EXPECT_EQ(c.atGet(0, out, 9), 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 33);
    EXPECT_EQ(c.atGet(4, out), 0);
    // Without an argument expand adds half, 4 + 2 = 6; with one it adds that many, 6 + 4 = 10.
    c.expand();
    EXPECT_EQ(c.size(), 6);
    c.expand(4);
    EXPECT_EQ(c.size(), 10);
    EXPECT_EQ(c.atGet(9, out), 1);
    EXPECT_EQ(out[0], 0);
    Container d(c);
    EXPECT_EQ(d.atGet(2, out), 1);
    EXPECT_EQ(out[0], 22);
    Container e(4);
    // Copies elements 1 to 3 of c into e, which ends with exactly those three: 11, 22, 33.
    EXPECT_EQ(c.atGet(1, &e, 3), 3);
    EXPECT_EQ(e.size(), 3);
    EXPECT_EQ(e.atGet(2, out), 1);
    EXPECT_EQ(out[0], 33);
    c.reset();
    EXPECT_EQ(c.size(), 0);
    EXPECT_EQ(c.atPut(0, v), 0); // no storage
}

TEST(ContainerTest, CopyHasStorageOfItsOwn) {
    Container c(3, 4);
    int32_t v = 42;
    c.atPut(2, &v);
    ObjArray a(4);
    a.atPutId(1, &c);
    for (Container* source : {&c, static_cast<Container*>(&a)}) {
        Object* made = source->copy();
        ASSERT_NE(made, nullptr);
        Container* copy = static_cast<Container*>(made);
        // One block with two owners would be released twice.
        EXPECT_NE(copy->data, source->data);
        EXPECT_EQ(copy->size(), source->size());
        EXPECT_EQ(copy->elementSize, source->elementSize);
        // For the ObjArray the compared bytes are the stored pointers, so the copy refers to the
        // same elements from a block of its own.
        EXPECT_EQ(std::memcmp(copy->data, source->data,
                              static_cast<size_t>(source->size()) * source->elementSize),
                  0);
        copy->free();
    }
    // Freeing the copy released its slots only; the shared element is still in place in the
    // source.
    EXPECT_EQ(a.idAt(1), &c);
}

} // namespace

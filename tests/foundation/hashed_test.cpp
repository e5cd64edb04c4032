/*
 * Checks the hashed set and the dictionary built on it, with keys whose hash values are picked by
 * hand to force collisions. A key starts at its hash modulo the slot count and moves to the next
 * slot while that is taken, wrapping at the end of the table. Removal therefore has to keep the
 * remaining keys reachable from their home slots. The dictionary tests add entries with object or
 * integer keys, and check who owns the entries, keys and values when a dictionary is copied or
 * freed.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "foundation/dictinry.h"
#include "foundation/intassoc.h"
#include "foundation/iterator.h"
#include "foundation/set.h"
#include "foundation/str.h"

namespace {

// An element whose hash is chosen, so that collisions can be arranged.
struct Key : Object {
    // Equality looks at id and placement at h, so two different keys can be given one home. Keys
    // that are equal still need equal hashes, or a search would start in the wrong place.
    Key(int i, int32_t h) : id(i), h(h) {}
    int isEqual(Object* other) override { return other && static_cast<Key*>(other)->id == id; }
    int32_t hash() override { return h; }
    int id;
    int32_t h;
};

TEST(SetTest, RehashesAtTheNinthOf15Slots) {
    std::vector<Key> keys;
    // The hashes 0, 7, 14 up to 56 have nine different homes in 15 slots, so the growth below
    // comes from the count and not from collisions.
    for (int i = 0; i < 9; ++i) keys.emplace_back(i, i * 7);
    Set s;
    EXPECT_EQ(s.table.size(), 15);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(s.add(&keys[i]), &keys[i]);
    EXPECT_EQ(s.table.size(), 15);
    s.add(&keys[8]);
    EXPECT_EQ(s.table.size(), 30);
    EXPECT_EQ(s.count(), 9);
    // Each key is sought again after the growth, because the homes change with the slot count:
    // hash 21 moves from 6 to 21.
    for (Key& k : keys) {
        Key probe(k.id, k.h);
        EXPECT_EQ(s.find(&probe), &k) << k.id;
    }
}

TEST(SetTest, DuplicatesAndNullAreNotAdded) {
    Key a(1, 3), sameAsA(1, 3);
    Set s;
    EXPECT_EQ(s.add(&a), &a);
    // An equal key is already present, so null is returned and the first object stays in the set.
    EXPECT_EQ(s.add(&sameAsA), nullptr);
    EXPECT_EQ(s.add(nullptr), nullptr);
    EXPECT_EQ(s.count(), 1);
}

TEST(SetTest, RemovalInsideACollisionRunKeepsEveryOtherFindable) {
    // Homes 3, 3, 4, 3, 5 in 15 slots fill the run 3..7.
    std::vector<Key> keys = {{0, 3}, {1, 18}, {2, 4}, {3, 33}, {4, 5}, {5, 14}, {6, 29}};
    Set s;
    for (Key& k : keys) s.add(&k);
    std::vector<bool> gone(keys.size(), false);
    // Key 1 goes first, from slot 4. Key 2 has its home there but sits in slot 5, so a hole left
    // at 4 would end its search too early. Removal has to close such gaps.
    for (int victim : {1, 2, 0}) {
        EXPECT_EQ(s.removeSame(&keys[victim]), &keys[victim]);
        gone[victim] = true;
        // All keys are sought after each removal, the removed ones too, which have to stay
        // missing.
        for (size_t i = 0; i < keys.size(); ++i) {
            Key probe(keys[i].id, keys[i].h);
            EXPECT_EQ(s.find(&probe), gone[i] ? nullptr : &keys[i])
                << "after removing " << victim << ", key " << i;
        }
    }
    EXPECT_EQ(s.count(), 4);
    EXPECT_EQ(s.removeSame(&keys[1]), nullptr);
    // A key whose home wraps around the end of the table.
    Key wrap(9, 14), wrap2(10, 29);
    Set t;
    t.add(&wrap);
    t.add(&wrap2); // slot 0
    // wrap sat in slot 14, the home of both keys. If the slot were simply emptied, a search for
    // wrap2 would stop there and never reach slot 0.
    t.removeSame(&wrap);
    Key probe(10, 29);
    EXPECT_EQ(t.find(&probe), &wrap2);
}

TEST(SetTest, WalkInSlotOrderAndBack) {
    // Hashes 9, 2 and 5 place the keys away from their order of adding, so a walk by slot gives
    // ids 1, 2, 0.
    Key a(0, 9), b(1, 2), c(2, 5);
    Set s;
    s.add(&a);
    s.add(&b);
    s.add(&c);
    std::vector<int> ids;
    Iterator it(s);
    while (Object* o = s.next(it)) ids.push_back(static_cast<Key*>(o)->id);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 0}));
    s.end(it);
    ids.clear();
    while (Object* o = s.prev(it)) ids.push_back(static_cast<Key*>(o)->id);
    EXPECT_EQ(ids, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(s.table.idAt(2), &b);
    EXPECT_EQ(s.table.idAt(9), &a);
    Set empty;
    Iterator none(empty);
    EXPECT_EQ(empty.next(none), nullptr);
}

TEST(DictionaryTest, ObjectKeys) {
    String k1("one"), k2("two"), v1("1"), v2("2"), v3("3");
    Dictionary d;
    EXPECT_EQ(d.table.size(), 50);
    EXPECT_EQ(d.atKeyPut(&k1, &v1), 1);
    EXPECT_EQ(d.atKeyPut(&k2, &v2), 1);
    // A different String with the same text, so the lookups below succeed by equality and not by
    // address.
    String sameKey("one");
    // An existing key is left alone and 0 is returned; atKeyPut does not replace.
    EXPECT_EQ(d.atKeyPut(&sameKey, &v3), 0);
    EXPECT_EQ(d.getValueAtKey(&sameKey), &v1); // the old value stays
    EXPECT_EQ(d.count(), 2);
    EXPECT_EQ(d.includesKey(&k2), 1);
    // The caller frees the returned set. It holds the dictionary's own key objects, and k1 is
    // still used as a key after the set is gone.
    Set* keys = d.setOfKeys();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->count(), 2);
    EXPECT_NE(keys->findSame(&k1), nullptr);
    keys->free();
    EXPECT_EQ(d.removeKey(&k1), &v1);
    EXPECT_EQ(d.includesKey(&k1), 0);
    EXPECT_EQ(d.getValueAtKey(&k1), nullptr);
    EXPECT_EQ(d.removeKey(&k1), nullptr);
}

TEST(DictionaryTest, IntegerKeys) {
    Dictionary d(IntAssocCls);
    // Covers negative keys, zero and positive ones, 60 entries in all.
    for (int32_t k = -20; k < 40; ++k) ASSERT_EQ(d.atKeyPut(k, k * 3), 1);
    EXPECT_EQ(d.atKeyPut(5, 999), 0);
    EXPECT_EQ(d.count(), 60);
    for (int32_t k = -20; k < 40; ++k) EXPECT_EQ(d.getValueAtKey(k), k * 3);
    EXPECT_EQ(d.removeKey(7), 21);
    EXPECT_EQ(d.includesKey(7), 0);
    EXPECT_EQ(d.includesKey(8), 1);
    EXPECT_EQ(IntAssoc(16, 0).hash(), 2);
    // A negative key still needs a hash of zero or more, because the hash selects a slot.
    EXPECT_GE(IntAssoc(-16, 0).hash(), 0);
    Dictionary plain;
    EXPECT_EQ(plain.atKeyPut(1, 2), 0); // plain entries cannot hold integers
}

TEST(DictionaryTest, CopyOwnsEntriesOfItsOwn) {
    String k1("one"), v1("1");
    Dictionary d;
    ASSERT_EQ(d.atKeyPut(&k1, &v1), 1);
    Dictionary numbers(IntAssocCls);
    ASSERT_EQ(numbers.atKeyPut(7, 21), 1);
    for (Dictionary* source : {&d, &numbers}) {
        Object* made = source->copy();
        ASSERT_NE(made, nullptr);
        ASSERT_TRUE(made->iam()->isa(DictionaryCls));
        Dictionary* copy = static_cast<Dictionary*>(made);
        EXPECT_EQ(copy->count(), 1);
        // Shared entries would be freed twice, once by each dictionary.
        Iterator it(copy);
        while (Object* e = copy->next(it)) EXPECT_EQ(source->findSame(e), nullptr);
        copy->free();
    }
    // The copies are gone by now, so these lookups show that freeing them left the entries of the
    // sources intact.
    EXPECT_EQ(d.getValueAtKey(&k1), &v1);
    EXPECT_EQ(numbers.getValueAtKey(7), 21);
    // Starts as a plain dictionary, which cannot take integer keys, so copyFrom has to bring the
    // integer kind of entry along with the contents.
    Dictionary intoCopy;
    ASSERT_EQ(intoCopy.copyFrom(&numbers), 1);
    EXPECT_EQ(intoCopy.getValueAtKey(7), 21);
}

TEST(DictionaryTest, SetEqualityIgnoresSlotOrder) {
    Key a(1, 3), b(2, 18), a2(1, 3), b2(2, 18);
    // The tables differ in size on purpose: hashes 3 and 18 collide in 15 slots but not in 31.
    // Unlike the ordered collection, a set does not count its slots when it is compared.
    Set x, y(31);
    x.add(&a);
    x.add(&b);
    y.add(&b2);
    y.add(&a2);
    EXPECT_EQ(x.isEqual(&y), 1);
    y.removeSame(&b2);
    EXPECT_EQ(x.isEqual(&y), 0);
}

} // namespace

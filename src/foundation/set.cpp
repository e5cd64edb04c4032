/*
 * Stores elements in an open-addressing table where a lookup starts at the object's home slot and
 * walks on, wrapping round, until it meets a match or an empty slot. No gap may therefore stand
 * between an element and its home: removeSame() closes the one it makes, and expandTo() places the
 * elements anew because homes change with the slot count. Elements that are isEqual must have
 * equal hashes, and a hash must not change while its object is in the set.
 */
#include "foundation/set.h"

#include "foundation/archiver.h"
#include "foundation/iterator.h"

DEFINE_CLASS(Set, Collection)

Set::Set() : table(15) {}

Set::Set(int32_t slots) : table(slots) {}

int Set::free() {
    delete this;
    return 1;
}

void Set::reset() {
    table.reset();
    itemCount = 0;
}

int32_t Set::home(Object* object) {
    // The unsigned casts keep the slot from being negative for a negative hash. The slot count
    // must not be 0 here; add() and indexOf() see to that first.
    return static_cast<int32_t>(static_cast<uint32_t>(object->hash()) %
                                static_cast<uint32_t>(table.slotCount));
}

// Into the first empty slot from the object's home on; the caller makes
// sure there is one.
void Set::place(Object* object) {
    int32_t n = table.slotCount;
    int32_t i = home(object);
    while (table.slots()[i]) i = (i + 1) % n;
    // With 15 slots, a hash of 29 has home 14; if that is taken, the search wraps to slot 0.
    table.slots()[i] = object;
}

Object* Set::add(Object* object) {
    if (!object || find(object)) return nullptr;
    // Growing before placing guarantees place() an empty slot. With 15 slots the ninth add grows
    // the table to 30, since 2 * 8 exceeds 15 and 2 * 7 does not.
    if (table.slotCount == 0 || 2 * itemCount > table.slotCount)
        expandTo(table.slotCount ? 2 * table.slotCount : 15);
    ++itemCount;
    place(object);
    return object;
}

int32_t Set::indexOf(Object* probe) {
    int32_t n = table.slotCount;
    if (!probe || n == 0) return -1;
    int32_t i = home(probe);
    // The step limit ends the search even when no slot is empty.
    for (int32_t steps = 0; steps < n; ++steps, i = (i + 1) % n) {
        Object* e = table.slots()[i];
        if (!e) return -1;
        if (e->isEqual(probe)) return i;
    }
    return -1;
}

int32_t Set::indexOfSame(Object* object) { return table.indexOfSame(object); }

Object* Set::find(Object* probe) {
    int32_t i = indexOf(probe);
    return i < 0 ? nullptr : table.slots()[i];
}

Object* Set::findSame(Object* object) { return table.findSame(object); }

// Whether h lies cyclically after from and at or before to.
static bool cyclicallyWithin(int32_t h, int32_t from, int32_t to) {
    // The second form handles a range that wraps: from 13 to 1 in 15 slots covers 14, 0 and 1.
    return from < to ? (h > from && h <= to) : (h > from || h <= to);
}

Object* Set::removeSame(Object* object) {
    int32_t hole = indexOfSame(object);
    if (hole < 0) return nullptr;
    int32_t n = table.slotCount;
    Object** s = table.slots();
    s[hole] = nullptr;
    --itemCount;
    // Re-place the run after the hole so that probing still reaches each.
    for (int32_t j = (hole + 1) % n; s[j]; j = (j + 1) % n) {
        // An element may stay if its home lies after the hole, as its probe never crosses it. With
        // the hole at 3, an element in slot 5 moves if its home is 3, making 5 the new hole, but
        // stays if its home is 4.
        if (!cyclicallyWithin(home(s[j]), hole, j)) {
            s[hole] = s[j];
            s[j] = nullptr;
            hole = j;
        }
    }
    return object;
}

Object* Set::replaceSame(Object* old, Object* replacement) {
    if (!removeSame(old)) return nullptr;
    add(replacement);
    return old;
}

int32_t Set::count() { return itemCount; }

void Set::advance(Iterator& it) {
    int32_t n = table.slotCount;
    // Steps before it looks, which is why start() begins at -1; retreat() mirrors this from
    // slotCount.
    do {
        ++it.index;
    } while (it.index < n && !table.slots()[it.index]);
    if (it.index >= n) {
        it.index = n;
        it.current = nullptr;
    } else {
        it.current = table.slots()[it.index];
    }
}

void Set::retreat(Iterator& it) {
    do {
        --it.index;
    } while (it.index >= 0 && !table.slots()[it.index]);
    if (it.index < 0) {
        it.index = -1;
        it.current = nullptr;
    } else {
        it.current = table.slots()[it.index];
    }
}

void Set::start(Iterator& it) {
    it.index = -1;
    advance(it);
}

void Set::end(Iterator& it) {
    it.index = table.slotCount;
    retreat(it);
}

Object* Set::next(Iterator& it) {
    Object* result = it.current;
    // Once a walk has run off either end, next() and prev() both keep answering null until start()
    // or end() is called.
    if (result) advance(it);
    return result;
}

Object* Set::prev(Iterator& it) {
    Object* result = it.current;
    if (result) retreat(it);
    return result;
}

void Set::freeContents() {
    table.freeContents();
    itemCount = 0;
}

void Set::expandTo(int32_t slots) {
    // Every element needs a slot, and probing an empty one to end.
    if (slots <= 0 || slots <= itemCount) return;
    if (itemCount == 0) {
        table.expandTo(slots);
        table.reset();
        return;
    }
    // The pointers are saved first, because the table is emptied before they are placed by their
    // new homes.
    ObjArray old(table);
    table.reset();
    table.expandTo(slots);
    for (int32_t i = 0; i < old.slotCount; ++i)
        if (Object* e = old.slots()[i]) place(e);
}

int Set::isEqual(Object* other) {
    if (!other || !other->iam() || !other->iam()->isa(SetCls)) return 0;
    Set* o = static_cast<Set*>(other);
    // With equal counts and distinct elements, finding each of ours in the other is enough. The
    // slot counts may differ.
    if (o->itemCount != itemCount) return 0;
    for (int32_t i = 0; i < table.slotCount; ++i)
        if (Object* e = table.slots()[i])
            if (!o->find(e)) return 0;
    return 1;
}

int32_t Set::hash() { return table.hash(); }

int Set::putTo(Archiver& archive) {
    archive << itemCount;
    Iterator it(this);
    while (Object* o = next(it)) archive.putObject(o);
    return 1;
}

int Set::getFrom(Archiver& archive) {
    reset();
    int32_t n = 0;
    archive >> n;
    for (int32_t i = 0; i < n; ++i) {
        Object* o = archive.getObject();
        // A null element stops the reading with 0; those already added stay.
        if (!o) return 0;
        // Going through add() recomputes the slots, so the order of a walk may differ from the one
        // written.
        add(o);
    }
    return 1;
}

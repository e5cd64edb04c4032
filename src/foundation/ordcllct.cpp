/*
 * Keeps the elements packed at the front of an ObjArray, with itemCount marking where they end.
 * Insertion makes room first and removal closes the gap, so the slots past the end stay null.
 * Searching, hashing and comparing are handed to the array, which works on its slots and knows
 * nothing of itemCount. An Iterator holds an index and the element there; next() and prev() return
 * the held element and then move.
 */
#include "foundation/ordcllct.h"

#include <cstring>

#include "foundation/archiver.h"
#include "foundation/iterator.h"

DEFINE_CLASS(OrdCollect, Collection)

OrdCollect::OrdCollect() = default;

OrdCollect::OrdCollect(uint32_t slots) : array(static_cast<int32_t>(slots)) {}

OrdCollect::OrdCollect(const OrdCollect& other) : Collection() {
    copyFrom(const_cast<OrdCollect*>(&other));
}

OrdCollect& OrdCollect::operator=(const OrdCollect& other) {
    if (this != &other) copyFrom(const_cast<OrdCollect*>(&other));
    return *this;
}

void OrdCollect::reset() {
    array.reset();
    itemCount = 0;
}

int OrdCollect::isEqual(Object* other) {
    if (!other || !other->iam() || !other->iam()->isa(OrdCollectCls)) return 0;
    // The array compares slot counts too, so equal elements in 20 and in 30 slots do not make
    // equal collections.
    return array.isEqual(&static_cast<OrdCollect*>(other)->array);
}

int32_t OrdCollect::hash() { return array.hash(); }

int OrdCollect::putTo(Archiver& archive) {
    archive << itemCount;
    for (int32_t i = 0; i < itemCount; ++i) archive.putObject(array.slots()[i]);
    return 1;
}

int OrdCollect::getFrom(Archiver& archive) {
    // Emptying first matters because add() appends; the old elements are dropped without being
    // freed.
    reset();
    int32_t n = 0;
    archive >> n;
    // A negative count fails with the collection already emptied.
    if (n < 0) return 0;
    for (int32_t i = 0; i < n; ++i) add(archive.getObject());
    return 1;
}

int OrdCollect::free() {
    delete this;
    return 1;
}

void OrdCollect::makeRoom() {
    if (itemCount >= array.slotCount) array.expand();
}

Object* OrdCollect::add(Object* object) {
    makeRoom();
    array.slots()[itemCount++] = object;
    return object;
}

Object* OrdCollect::insertAt(int32_t position, Object* object) {
    if (position < 0 || position > itemCount) position = itemCount;
    makeRoom();
    // Fetched after makeRoom(), because growing may move the storage.
    Object** s = array.slots();
    // The ranges overlap, hence memmove. With 5 elements and position 2, the pointers in slots 2
    // to 4 move to 3 to 5.
    std::memmove(s + position + 1, s + position,
                 sizeof(Object*) * static_cast<size_t>(itemCount - position));
    s[position] = object;
    ++itemCount;
    return object;
}

Object* OrdCollect::removeAt(int32_t position) {
    if (position < 0 || position >= itemCount) return nullptr;
    Object** s = array.slots();
    Object* removed = s[position];
    std::memmove(s + position, s + position + 1,
                 sizeof(Object*) * static_cast<size_t>(itemCount - position - 1));
    // With 5 elements and position 1, slots 2 to 4 have moved to 1 to 3, leaving a stale pointer
    // in slot 4. It must be nulled, since the array's searches do not stop at itemCount.
    s[--itemCount] = nullptr;
    return removed;
}

Object* OrdCollect::replaceAt(int32_t position, Object* object) {
    if (position < 0 || position >= itemCount) return nullptr;
    Object* old = array.slots()[position];
    array.slots()[position] = object;
    return old;
}

Object* OrdCollect::removeSame(Object* object) {
    int32_t i = indexOfSame(object);
    return i < 0 ? nullptr : removeAt(i);
}

Object* OrdCollect::replaceSame(Object* old, Object* replacement) {
    int32_t i = indexOfSame(old);
    return i < 0 ? nullptr : replaceAt(i, replacement);
}

int32_t OrdCollect::indexOf(Object* probe) { return array.indexOf(probe); }
int32_t OrdCollect::indexOfSame(Object* object) { return array.indexOfSame(object); }
Object* OrdCollect::find(Object* probe) { return array.find(probe); }
Object* OrdCollect::findSame(Object* object) { return array.findSame(object); }

Object* OrdCollect::idAt(int32_t position) {
    if (position < 0 || position >= itemCount) return nullptr;
    return array.slots()[position];
}

int32_t OrdCollect::count() { return itemCount; }

// Going below itemCount would cut off elements, so the request is raised to it.
void OrdCollect::expandTo(int32_t slots) { array.expandTo(slots < itemCount ? itemCount : slots); }

void OrdCollect::start(Iterator& it) {
    it.index = 0;
    it.current = itemCount > 0 ? array.slots()[0] : nullptr;
}

void OrdCollect::end(Iterator& it) {
    if (itemCount == 0) {
        start(it);
        return;
    }
    it.index = itemCount - 1;
    it.current = array.slots()[it.index];
}

Object* OrdCollect::next(Iterator& it) {
    Object* result = it.current;
    if (it.index >= itemCount) {
        it.current = nullptr;
    } else {
        // After the last element the index rests at itemCount with a null current. A prev() from
        // there returns null once and moves back onto the last element.
        ++it.index;
        it.current = it.index < itemCount ? array.slots()[it.index] : nullptr;
    }
    return result;
}

Object* OrdCollect::prev(Iterator& it) {
    Object* result = it.current;
    if (it.index <= 0) {
        it.current = nullptr;
    } else {
        --it.index;
        it.current = it.index < itemCount ? array.slots()[it.index] : nullptr;
    }
    return result;
}

void OrdCollect::freeContents() {
    array.freeContents();
    itemCount = 0;
}

// Each pass settles slot i by swapping in any later element that belongs before it: 3, 1, 2
// ascending becomes 1, 3, 2 and then 1, 2, 3. Elements must not be null, as the method is called
// on them. Equal elements can change their relative order: sorting 2a, 2b, 1 gives 1, 2b, 2a.
void OrdCollect::sort(int ascending, ObjCompare method) {
    if (itemCount <= 1) return;
    if (!method) method = &Object::compare;
    Object** s = array.slots();
    for (int32_t i = 0; i < itemCount - 1; ++i) {
        for (int32_t j = i + 1; j < itemCount; ++j) {
            int r = (s[i]->*method)(s[j]);
            if ((ascending && r > 0) || (!ascending && r < 0)) {
                Object* t = s[i];
                s[i] = s[j];
                s[j] = t;
            }
        }
    }
}

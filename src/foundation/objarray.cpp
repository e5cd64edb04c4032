/*
 * Keeps object pointers in the slots of a growable Container, where null marks a free slot.
 * Storing past the end grows the array, while idAt and the searches never do. The find functions
 * build on indexOf, which asks isEqual, or on indexOfSame, which compares addresses.
 */
#include "foundation/objarray.h"

#include <cstring>

#include "foundation/archiver.h"

DEFINE_CLASS(ObjArray, Container)

ObjArray::ObjArray() : Container(10, static_cast<int16_t>(sizeof(Object*))) {}

ObjArray::ObjArray(int32_t slots) : Container(slots, static_cast<int16_t>(sizeof(Object*))) {}

int ObjArray::putTo(Archiver& archive) {
    archive << slotCount;
    for (int32_t i = 0; i < slotCount; ++i) archive.putObject(slots()[i]);
    return 1;
}

int ObjArray::getFrom(Archiver& archive) {
    int32_t n = 0;
    archive >> n;
    if (n < 0) return 0;
    expandTo(n);
    // Old pointers are cleared first, so slots beyond the n that are read hold null.
    reset();
    for (int32_t i = 0; i < n; ++i) slots()[i] = archive.getObject();
    return 1;
}

int ObjArray::free() {
    delete this;
    return 1;
}

// Forgets the objects without freeing them; freeContents does that.
void ObjArray::reset() {
    if (data) std::memset(data, 0, static_cast<size_t>(slotCount) * sizeof(Object*));
}

int ObjArray::isEqual(Object* other) {
    if (!other || !other->iam() || !other->iam()->isa(ObjArrayCls)) return 0;
    ObjArray* o = static_cast<ObjArray*>(other);
    if (o->slotCount != slotCount) return 0;
    for (int32_t i = 0; i < slotCount; ++i) {
        Object* a = slots()[i];
        Object* b = o->slots()[i];
        // Two empty slots match, but an empty slot never matches a filled one.
        if (!a && !b) continue;
        if (!a || !b || !a->isEqual(b)) return 0;
    }
    return 1;
}

int32_t ObjArray::hash() {
    // The sum ignores order and empty slots, so arrays holding the same elements in other places
    // hash alike; the mask keeps it non-negative.
    uint32_t sum = 0;
    for (int32_t i = 0; i < slotCount; ++i)
        if (Object* e = slots()[i]) sum = (sum + static_cast<uint32_t>(e->hash())) & 0x7FFFFFFFu;
    return static_cast<int32_t>(sum);
}

Object* ObjArray::atPutId(int32_t position, Object* object) {
    if (position < 0) return nullptr;
    // With 10 slots, position 10 uses the ordinary expand, while position 15 asks for 16 slots
    // directly.
    if (position == slotCount)
        expand();
    else if (position > slotCount)
        expandTo(position + 1);
    slots()[position] = object;
    return object;
}

Object** ObjArray::operator[](int32_t position) {
    if (position < 0) position = 0;
    if (position >= slotCount) expandTo(position + 1);
    // The address is good only until the array grows, as growing may move the slots.
    return slots() + position;
}

Object* ObjArray::idAt(int32_t position) {
    if (position < 0 || position >= slotCount || !data) return nullptr;
    return slots()[position];
}

Object* ObjArray::add(Object* object) {
    // The first free slot is reused before the array grows, so slot order need not be the order of
    // adding.
    for (int32_t i = 0; i < slotCount; ++i)
        if (!slots()[i]) return slots()[i] = object;
    // Noted before expand changes slotCount: this is the first new slot.
    int32_t at = slotCount;
    expand();
    return slots()[at] = object;
}

int32_t ObjArray::indexOf(Object* probe) {
    if (!probe) return -1;
    for (int32_t i = 0; i < slotCount; ++i)
        if (Object* e = slots()[i])
            if (probe->isEqual(e)) return i;
    return -1;
}

int32_t ObjArray::indexOfSame(Object* object) {
    if (!object) return -1;
    for (int32_t i = 0; i < slotCount; ++i)
        if (slots()[i] == object) return i;
    return -1;
}

Object* ObjArray::find(Object* probe) {
    int32_t i = indexOf(probe);
    return i < 0 ? nullptr : slots()[i];
}

Object* ObjArray::findSame(Object* object) {
    int32_t i = indexOfSame(object);
    return i < 0 ? nullptr : slots()[i];
}

int ObjArray::contains(Object* probe) { return indexOf(probe) >= 0 ? 1 : 0; }

int ObjArray::freeContents() {
    for (int32_t i = 0; i < slotCount; ++i) {
        if (Object* e = slots()[i]) {
            // Emptied before the call, so that code run by free no longer finds the object here.
            // Since free is called once per filled slot, an object must not stand in two slots.
            slots()[i] = nullptr;
            e->free();
        }
    }
    return 1;
}

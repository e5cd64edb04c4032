/*
 * Builds the common collection operations from the pure virtual ones a subclass supplies. Walks
 * keep their position in an Iterator and advance it with next or prev, while remove and replace
 * find an equal element first and then act on that very object.
 */
#include "foundation/collectn.h"

#include "foundation/iterator.h"

DEFINE_ABSTRACT_CLASS(Collection, Object)

int Collection::copyFrom(Object* source) {
    if (!source || !source->iam() || !source->iam()->isa(CollectionCls)) return 0;
    // Must come before reset, which would empty the source of a self-copy.
    if (source == this) return 1;
    Collection* other = static_cast<Collection*>(source);
    reset();
    Iterator it(other);
    while (Object* o = other->next(it)) add(o);
    return 1;
}

int Collection::free() {
    delete this;
    return 1;
}

void Collection::freeAll() {
    // Elements go first, because free deletes this collection and no member may be touched
    // afterwards.
    freeContents();
    free();
}

Object* Collection::first() {
    Iterator it(this);
    return next(it);
}

Object* Collection::last() {
    if (count() == 0) return nullptr;
    // Built without a collection and attached by hand, so that end, not start, sets the position
    // for the backward walk.
    Iterator it;
    it.collection = this;
    end(it);
    return prev(it);
}

Object* Collection::remove(Object* probe) {
    Object* found = find(probe);
    return found ? removeSame(found) : nullptr;
}

Object* Collection::replace(Object* probe, Object* replacement) {
    Object* found = find(probe);
    return found ? replaceSame(found, replacement) : nullptr;
}

// The answer can be the argument itself when it was already held, so check before freeing it; null
// means nothing equal was found.
Object* Collection::filter(Object* object) {
    Object* removed = remove(object);
    add(object);
    return removed;
}

// Elements go from other into this collection.
void Collection::addTo(Collection& other) {
    Iterator it(other);
    while (Object* o = other.next(it)) add(o);
}

void Collection::doPerform(ObjMethod0 method) {
    Iterator it(this);
    while (Object* o = next(it)) o->perform(method);
}

void Collection::doPerform(ObjMethod1 method, int32_t a) {
    Iterator it(this);
    while (Object* o = next(it)) o->perform(method, a);
}

void Collection::doPerform(ObjMethod2 method, int32_t a, int32_t b) {
    Iterator it(this);
    while (Object* o = next(it)) o->perform(method, a, b);
}

void Collection::doPerform(ObjMethod3 method, int32_t a, int32_t b, int32_t c) {
    Iterator it(this);
    while (Object* o = next(it)) o->perform(method, a, b, c);
}

void Collection::reverseDo(ObjMethod0 method) {
    Iterator it;
    it.collection = this;
    end(it);
    while (Object* o = prev(it)) o->perform(method);
}

void Collection::reverseDo(ObjMethod1 method, int32_t a) {
    Iterator it;
    it.collection = this;
    end(it);
    while (Object* o = prev(it)) o->perform(method, a);
}

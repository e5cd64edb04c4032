/*
 * Keeps the place of a walk as an index, a current element and a collection, and leaves the
 * stepping to the collection, whose start sets up a new walk. Copying shares the same objects.
 */
#include "foundation/iterator.h"

#include "foundation/archiver.h"

DEFINE_CLASS(Iterator, Object)

Iterator::Iterator(Collection* c) : collection(c) {
    if (c) c->start(*this);
}

Iterator::Iterator(Collection& c) : Iterator(&c) {}

void Iterator::reset() {
    index = 0;
    current = nullptr;
}

int Iterator::copyFrom(Object* source) {
    if (!source || !source->iam() || !source->iam()->isa(IteratorCls)) return 0;
    Iterator* other = static_cast<Iterator*>(source);
    current = other->current;
    index = other->index;
    collection = other->collection;
    return 1;
}

int Iterator::putTo(Archiver& archive) {
    // getFrom reads in this same order.
    archive << index;
    archive.putObject(current);
    archive.putObject(collection);
    return 1;
}

int Iterator::getFrom(Archiver& archive) {
    archive >> index;
    current = archive.getObject();
    Object* c = archive.getObject();
    // An archived object that is not a Collection leaves the iterator without one.
    collection =
        c && c->iam() && c->iam()->isa(CollectionCls) ? static_cast<Collection*>(c) : nullptr;
    return 1;
}

int Iterator::free() {
    delete this;
    return 1;
}

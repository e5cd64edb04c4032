#include "foundation/iterator.h"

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

int Iterator::free() {
    delete this;
    return 1;
}

/*
 * Stores two integers in the pointer fields of an association, and compares, hashes and archives
 * them as numbers. Equality and hash use the key alone, so pairs that differ only in value count
 * as equal.
 */
#include "foundation/intassoc.h"

#include "foundation/archiver.h"

DEFINE_CLASS(IntAssoc, Assoc)

// The integers travel in the pointer fields; only these three functions know.
void IntAssoc::set(int32_t k, int32_t v) {
    key = reinterpret_cast<Object*>(static_cast<intptr_t>(k));
    value = reinterpret_cast<Object*>(static_cast<intptr_t>(v));
}
int32_t IntAssoc::intKey() const { return static_cast<int32_t>(reinterpret_cast<intptr_t>(key)); }
int32_t IntAssoc::intValue() const {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(value));
}

int IntAssoc::putTo(Archiver& archive) {
    // Written as numbers, because the fields point to no object that could be archived.
    archive << intKey() << intValue();
    return 1;
}

int IntAssoc::getFrom(Archiver& archive) {
    int32_t k = 0, v = 0;
    archive >> k >> v;
    set(k, v);
    return 1;
}

int IntAssoc::isEqual(Object* other) {
    if (!other || !other->iam() || !other->iam()->isa(IntAssocCls)) return 0;
    return static_cast<IntAssoc*>(other)->intKey() == intKey() ? 1 : 0;
}

int32_t IntAssoc::hash() {
    // Keys 40 to 47 all give 5; the mask keeps negative keys from giving a negative hash.
    return static_cast<int32_t>(static_cast<uint32_t>(intKey() >> 3) & 0x7FFFFFFFu);
}

int IntAssoc::free() {
    delete this;
    return 1;
}

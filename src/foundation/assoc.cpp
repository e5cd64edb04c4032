/*
 * Implements a pair whose key alone decides equality and hash, while copying and archiving handle
 * both pointers; getFrom reads key, then value, because putTo writes them in that order.
 */
#include "foundation/assoc.h"

#include "foundation/archiver.h"

DEFINE_CLASS(Assoc, Object)

int Assoc::copyFrom(Object* source) {
    if (!source || !source->iam() || !source->iam()->isa(AssocCls)) return 0;
    key = static_cast<Assoc*>(source)->key;
    value = static_cast<Assoc*>(source)->value;
    return 1;
}

int Assoc::putTo(Archiver& archive) {
    archive.putObject(key);
    archive.putObject(value);
    return 1;
}

int Assoc::getFrom(Archiver& archive) {
    key = archive.getObject();
    value = archive.getObject();
    return 1;
}

// A pair without a key equals nothing, itself included.
int Assoc::isEqual(Object* other) {
    if (!other || !key || !other->iam() || !other->iam()->isa(AssocCls)) return 0;
    return key->isEqual(static_cast<Assoc*>(other)->key);
}

int32_t Assoc::hash() { return key ? key->hash() : 0; }

int Assoc::free() {
    delete this;
    return 1;
}

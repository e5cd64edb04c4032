// Assoc: a key-value pair of object pointers (not owned), the entry of a
// Dictionary. Equality and hashing go by the key.
#pragma once

#include "foundation/object.h"

class Assoc : public Object {
public:
    Assoc() = default;
    Assoc(Object* k, Object* v) : key(k), value(v) {}

    Class* iam() override;
    int copyFrom(Object* source) override;
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;
    int isEqual(Object* other) override;
    int32_t hash() override;
    int free() override;

    Object* key = nullptr;
    Object* value = nullptr;
};
DECLARE_CLASS(Assoc);

// IntAssoc: an Assoc whose key and value are 32-bit integers, held in the
// same two fields.
#pragma once

#include <cstdint>

#include "foundation/assoc.h"

class IntAssoc : public Assoc {
public:
    IntAssoc() = default;
    IntAssoc(int32_t k, int32_t v) { set(k, v); }

    Class* iam() override;
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;
    int isEqual(Object* other) override;
    int32_t hash() override;
    int free() override;

    void set(int32_t k, int32_t v);
    int32_t intKey() const;
    int32_t intValue() const;
};
DECLARE_CLASS(IntAssoc);

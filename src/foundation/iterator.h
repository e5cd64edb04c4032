// Iterator: the position of one walk over a Collection. It owns nothing and
// must not outlive its collection; moving it is the collection's business.
#pragma once

#include <cstdint>

#include "foundation/collectn.h"

class Iterator : public Object {
public:
    Iterator() = default;
    // Records the collection and calls its start.
    explicit Iterator(Collection* c);
    explicit Iterator(Collection& c);

    Class* iam() override;
    void reset() override; // index 0, current null
    int copyFrom(Object* source) override;
    int free() override;
    // The index, the current element and the collection, as objects.
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;

    int32_t index = 0;
    Object* current = nullptr;
    Collection* collection = nullptr;
};
DECLARE_CLASS(Iterator);

// The allocator behind every growable buffer of the library.
//
// Memory::memory allocates, resizes and releases blocks of any size (size_t;
// a caller never receives less than it asked for). When a request cannot be
// met it asks the registered handler (more) to free memory and tries again;
// with no handler, or one that freed nothing, it prints "out of memory\n" and
// ends the program with exit code 1. So for a non-zero size it never returns
// null. The recovery point of the original design (fault) is not provided:
// this program never arms one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/global.h"

class Memory : public Global {
public:
    // The state init() establishes, made at compile time.
    constexpr Memory() : initCount(1), faultCode(0), moreObject(nullptr), moreMethod(nullptr) {}
    Class* iam() override;

    // block null: allocate; size 0: release (result null); both: resize.
    static void* memory(void* block, size_t size);
    // Called after a failed allocation; nonzero means try once more.
    int ismore();
    // Registers the handler that ismore asks to free memory.
    static void more(Object* object, int (Object::*method)());
    // Clears the handler, once.
    void init();

    int16_t initCount;
    int16_t faultCode;
    Object* moreObject;
    int (Object::*moreMethod)();
};
DECLARE_CLASS(Memory);

extern Memory memObj;
extern Memory* mem;

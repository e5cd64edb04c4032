/*
 * Wraps realloc in a retry loop: after each failure ismore calls the registered handler, and
 * either the request is repeated or the program ends.
 */
#include "foundation/memry.h"

#include <cstdlib>

#include "platform/console.h"

DEFINE_CLASS(Memory, Global)

// Constant-initialised, so other modules' static initialisers may use it
// whatever the order in which modules start.
constinit Memory memObj;
Memory* mem = &memObj;

void Memory::init() {
    if (initCount) return;
    initCount = 1;
    faultCode = 0;
    moreObject = nullptr;
    moreMethod = nullptr;
}

void* Memory::memory(void* block, size_t size) {
    for (;;) {
        if (size == 0) {
            std::free(block);
            return nullptr;
        }
        void* resized = std::realloc(block, size);
        // A failed realloc leaves the old block valid, so the next round can pass it again.
        if (resized) return resized;
        mem->ismore();
    }
}

int Memory::ismore() {
    int result = 0;
    // Without a handler the result stays 0, which ends the program.
    if (moreObject && moreMethod) result = (moreObject->*moreMethod)();
    if (result == 0) {
        print("out of memory\n");
        programExit(1);
    }
    return result;
}

void Memory::more(Object* object, int (Object::*method)()) {
    mem->moreObject = object;
    mem->moreMethod = method;
}

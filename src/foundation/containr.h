// Container: a growable array of fixed-size elements in one Memory block.
// Slots made by growth are filled with zero bytes.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class Container : public Object {
public:
    Container();
    explicit Container(int16_t elementSize); // one slot
    Container(int32_t slots, int16_t elementSize);
    Container(const Container& other);
    Container& operator=(const Container& other);
    ~Container() override;

    Class* iam() override;
    int free() override;
    // From another Container: its element size, slots and bytes, in storage of
    // this one's own (a shallow copy would leave two owners of one block).
    int copyFrom(Object* source) override;
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;
    // Releases the storage; no slots.
    void reset() override;

    // The operations Container adds, in their slot order.
    virtual int32_t size();
    // Copies up to n elements from position into dest's first slots.
    virtual int32_t atGet(int32_t position, Container* dest, int32_t n);
    // Copies up to n of source's first elements in at position.
    virtual int32_t atPut(int32_t position, Container* source, int32_t n);
    virtual void expandTo(int32_t slots);

    // Elements out: the count copied, cut to the slots left; 0 at or past the end.
    int32_t atGet(int32_t position, void* bytes);
    int32_t atGet(int32_t position, void* bytes, int32_t n);
    // Elements in, growing to position + n slots first; 0 with no storage.
    int32_t atPut(int32_t position, const void* bytes);
    int32_t atPut(int32_t position, const void* bytes, int32_t n);
    // Grows by half the slots (10 when that is 0), or by n.
    void expand();
    void expand(int32_t n);
    // Takes over a Memory block of slots elements.
    void setData(void* block, int32_t slots);

    char* data = nullptr;
    // The number of slots, which size() above answers.
    int32_t slotCount = 0;
    int16_t elementSize = 0;
};
DECLARE_CLASS(Container);

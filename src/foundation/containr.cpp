/*
 * Keeps a block of equal-sized elements whose length is slotCount times elementSize. Growth goes
 * through expandTo, which resizes the block and zeroes the new slots; the byte versions of atGet
 * and atPut do the copying, and the Container versions check sizes and then pass on to atPut. The
 * element size has to be set before expandTo, since the byte count is worked out from it.
 */
#include "foundation/containr.h"

#include <cstring>

#include "foundation/archiver.h"
#include "foundation/memry.h"

DEFINE_CLASS(Container, Object)

Container::Container() = default;

Container::Container(int16_t size) : elementSize(size) { expandTo(1); }

Container::Container(int32_t slots, int16_t size) : elementSize(size) { expandTo(slots); }

Container::Container(const Container& other) : Object(), elementSize(other.elementSize) {
    expandTo(other.slotCount);
    // With an element size or slot count of zero there is no block on either side and nothing to
    // copy.
    if (data && other.data)
        std::memcpy(data, other.data, static_cast<size_t>(slotCount) * elementSize);
}

Container& Container::operator=(const Container& other) {
    if (this == &other) return *this;
    // Brings slotCount to 0 while the old element size still holds; otherwise expandTo would
    // measure the old slots in the new size and zero the wrong range.
    reset();
    elementSize = other.elementSize;
    expandTo(other.slotCount);
    if (data && other.data)
        std::memcpy(data, other.data, static_cast<size_t>(slotCount) * elementSize);
    return *this;
}

int Container::copyFrom(Object* source) {
    if (!source || !source->iam() || !source->iam()->isa(ContainerCls)) return 0;
    if (source != this) *this = *static_cast<Container*>(source);
    return 1;
}

Container::~Container() { data = static_cast<char*>(Memory::memory(data, 0)); }

int Container::putTo(Archiver& archive) { return archive.put(*this); }
int Container::getFrom(Archiver& archive) { return archive.get(*this); }

int Container::free() {
    delete this;
    return 1;
}

// The element size survives, so expandTo can give the container storage again.
void Container::reset() {
    data = static_cast<char*>(Memory::memory(data, 0));
    slotCount = 0;
}

int32_t Container::size() { return slotCount; }

void Container::expandTo(int32_t slots) {
    if (slots < 0) slots = 0;
    size_t bytes = static_cast<size_t>(slots) * static_cast<size_t>(elementSize);
    // Slots of zero size are still counted: 5 slots with element size 0 leave slotCount at 5 and
    // data null, which is why the copying methods test data as well as the range.
    if (bytes == 0) {
        data = static_cast<char*>(Memory::memory(data, 0));
        slotCount = slots;
        return;
    }
    data = static_cast<char*>(Memory::memory(data, bytes));
    // Growing from 3 to 5 slots of 4 bytes keeps 12 bytes and zeroes the other 8; shrinking has
    // nothing to fill.
    if (slots > slotCount) {
        size_t have = static_cast<size_t>(slotCount) * elementSize;
        std::memset(data + have, 0, bytes - have);
    }
    slotCount = slots;
}

// Starting from 1 slot, the steps lead to 11, 16 and 24.
void Container::expand() {
    int32_t half = slotCount / 2;
    expandTo(slotCount + (half == 0 ? 10 : half));
}

void Container::expand(int32_t n) { expandTo(slotCount + n); }

int32_t Container::atGet(int32_t position, void* bytes) { return atGet(position, bytes, 1); }

int32_t Container::atGet(int32_t position, void* bytes, int32_t n) {
    if (!data || !bytes || position < 0 || position >= slotCount || n <= 0) return 0;
    // With 10 slots, asking for 5 from position 8 copies 2.
    if (n > slotCount - position) n = slotCount - position;
    std::memcpy(bytes, data + static_cast<size_t>(position) * elementSize,
                static_cast<size_t>(n) * elementSize);
    return n;
}

int32_t Container::atPut(int32_t position, const void* bytes) { return atPut(position, bytes, 1); }

int32_t Container::atPut(int32_t position, const void* bytes, int32_t n) {
    // A container that was default-built or reset has no block and takes nothing until expandTo
    // gives it one.
    if (!data || !bytes || position < 0 || n <= 0) return 0;
    if (position + n > slotCount) expandTo(position + n);
    std::memcpy(data + static_cast<size_t>(position) * elementSize, bytes,
                static_cast<size_t>(n) * elementSize);
    return n;
}

int32_t Container::atGet(int32_t position, Container* dest, int32_t n) {
    if (!dest || !data || position < 0 || position >= slotCount || n <= 0) return 0;
    if (n > slotCount - position) n = slotCount - position;
    if (dest->elementSize != elementSize) return 0;
    // Comes before atPut, which refuses a dest without a block.
    if (dest->slotCount < n) dest->expandTo(n);
    return dest->atPut(0, data + static_cast<size_t>(position) * elementSize, n);
}

int32_t Container::atPut(int32_t position, Container* source, int32_t n) {
    if (!source || source->elementSize != elementSize) return 0;
    // An empty source cuts n to 0, and the byte version then answers 0.
    if (n > source->slotCount) n = source->slotCount;
    return atPut(position, source->data, n);
}

// The block must suit the present element size, which stays as it is. Passing the current block
// only changes the slot count, and null leaves the container empty.
void Container::setData(void* block, int32_t slots) {
    if (block != data) Memory::memory(data, 0);
    data = static_cast<char*>(block);
    slotCount = block ? slots : 0;
}

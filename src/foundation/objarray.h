// ObjArray: a Container of object pointers; an empty slot holds null. It
// does not own its elements (freeContents frees them on request).
#pragma once

#include <cstdint>

#include "foundation/containr.h"

class ObjArray : public Container {
public:
    ObjArray(); // 10 slots
    explicit ObjArray(int32_t slots);
    ObjArray(const ObjArray& other) = default;
    ObjArray& operator=(const ObjArray& other) = default;

    Class* iam() override;
    int free() override;
    // Empties every slot; the storage stays.
    void reset() override;
    // Same number of slots, each pair both empty or equal by isEqual.
    int isEqual(Object* other) override;
    int32_t hash() override;
    // The slot count, then every slot as an object.
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;

    // Stores into the slot, growing as needed.
    Object* atPutId(int32_t position, Object* object);
    // The slot's address; a negative position is 0, one past the end grows.
    Object** operator[](int32_t position);
    Object* idAt(int32_t position);
    // Into the first empty slot, growing when none is empty.
    Object* add(Object* object);
    int32_t indexOf(Object* probe);
    int32_t indexOfSame(Object* object);
    Object* find(Object* probe);
    Object* findSame(Object* object);
    int contains(Object* probe);
    int freeContents();

    Object** slots() { return reinterpret_cast<Object**>(data); }
};
DECLARE_CLASS(ObjArray);

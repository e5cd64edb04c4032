// OrdCollect: the ordered collection. Elements stand in slots 0 to count - 1
// in insertion order (as changed by insertAt and removeAt); later slots are
// null. Storing with every slot used grows the slots by half (10 when that
// half is 0): 20, 30, 45, 67, 100 ... for one made with 20.
#pragma once

#include <cstdint>

#include "foundation/collectn.h"
#include "foundation/objarray.h"

class OrdCollect : public Collection {
public:
    OrdCollect(); // 10 slots
    explicit OrdCollect(uint32_t slots);
    OrdCollect(const OrdCollect& other);
    OrdCollect& operator=(const OrdCollect& other);

    Class* iam() override;
    void reset() override; // empties every slot, elements not freed
    int isEqual(Object* other) override;
    int32_t hash() override;
    int free() override;
    // The count, then every element as an object.
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;

    Object* add(Object* object) override;
    Object* removeSame(Object* object) override;
    Object* replaceSame(Object* old, Object* replacement) override;
    Object* find(Object* probe) override;
    Object* findSame(Object* object) override;
    int32_t count() override;
    void start(Iterator& it) override;
    void end(Iterator& it) override;
    Object* next(Iterator& it) override;
    Object* prev(Iterator& it) override;
    void freeContents() override;

    // The operations OrdCollect adds, in their slot order.
    // A position below 0 or above count appends.
    virtual Object* insertAt(int32_t position, Object* object);
    virtual Object* removeAt(int32_t position);
    virtual Object* replaceAt(int32_t position, Object* object);
    virtual int32_t indexOf(Object* probe);
    virtual int32_t indexOfSame(Object* object);
    virtual Object* idAt(int32_t position);
    // Sets the number of slots (never below count).
    virtual void expandTo(int32_t slots);

    // An exchange sort by compare (Object's when method is null), called on
    // the element at i with the later one as argument.
    void sort(int ascending, ObjCompare method);

    ObjArray array;
    // The number of elements (what count() answers).
    int32_t itemCount = 0;

private:
    void makeRoom();
};
DECLARE_CLASS(OrdCollect);

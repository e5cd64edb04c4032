// Set: an unordered collection of distinct objects (by isEqual) in an
// open-addressing hash table with linear probing, kept at most about half
// full. It does not own its elements. Walks yield the elements in slot order.
#pragma once

#include <cstdint>

#include "foundation/collectn.h"
#include "foundation/objarray.h"

class Set : public Collection {
public:
    Set(); // 15 slots
    explicit Set(int32_t slots);
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;

    Class* iam() override;
    void reset() override; // empties every slot
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;
    int isEqual(Object* other) override;
    int32_t hash() override;
    int free() override;

    // Null (not added) for a null object or one equal to an element.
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

    // The operations Set adds, in their slot order.
    virtual int32_t indexOf(Object* probe);
    virtual int32_t indexOfSame(Object* object);
    // Rehashes into a new number of slots (not 0).
    virtual void expandTo(int32_t slots);

    int32_t itemCount = 0; // what count() answers
    ObjArray table;

private:
    int32_t home(Object* object);
    void place(Object* object);
    void advance(Iterator& it);
    void retreat(Iterator& it);
};
DECLARE_CLASS(Set);

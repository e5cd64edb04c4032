// Collection: the abstract protocol of the library's collections of objects,
// walked with an Iterator (foundation/iterator.h):
//
//   Iterator it(children);             // calls start
//   while (Object* o = children->next(it)) ...
//
// Collections hold pointers and never own their elements: free releases the
// collection only; freeContents (and freeAll) free the elements too. A null
// element ends a walk early, since it cannot be told from the end.
#pragma once

#include <cstdint>

#include "foundation/object.h"

class Iterator;

class Collection : public Object {
public:
    Class* iam() override;
    // From another Collection: reset, then add each of its elements in its
    // iteration order. 0 for a source of another kind.
    int copyFrom(Object* source) override;
    int free() override;

    // The operations Collection adds, in their slot order.
    virtual Object* add(Object* object) = 0;
    virtual Object* removeSame(Object* object) = 0;
    virtual Object* replaceSame(Object* old, Object* replacement) = 0;
    virtual Object* find(Object* probe) = 0;
    virtual Object* findSame(Object* object) = 0;
    virtual int32_t count() = 0;
    virtual void start(Iterator& it) = 0;
    virtual void end(Iterator& it) = 0;
    virtual Object* next(Iterator& it) = 0;
    virtual Object* prev(Iterator& it) = 0;
    virtual void freeContents() = 0;
    virtual void freeAll();

    Object* first();
    Object* last();
    Object* remove(Object* probe);
    Object* replace(Object* probe, Object* replacement);
    // Removes an element equal to object (yielded), then adds object.
    Object* filter(Object* object);
    void addTo(Collection& other);
    void doPerform(ObjMethod0 method);
    void doPerform(ObjMethod1 method, int32_t a);
    void doPerform(ObjMethod2 method, int32_t a, int32_t b);
    void doPerform(ObjMethod3 method, int32_t a, int32_t b, int32_t c);
    void reverseDo(ObjMethod0 method);
    void reverseDo(ObjMethod1 method, int32_t a);
};
DECLARE_CLASS(Collection);

// The root of the foundation library's single-rooted class tree.
//
// Every class that holds state the library handles derives from Object and is
// described at run time by a Class record (foundation/class.h) registered in
// the process-wide ClassTable. Library operations report failure by their
// result (0, -1 or null); nothing throws. An object owned through a base
// pointer is disposed of with free().
//
// Making a class of your own (the per-class idiom). For a class X with parent P:
//
//   // x.h
//   #include "foundation/object.h"
//   class X : public P {
//   public:
//       Class* iam() override;   // answers XCls
//       ...
//   };
//   DECLARE_CLASS(X);            // extern Class* XCls; void* XX();
//
//   // x.cpp (the file that defines X's other members)
//   DEFINE_CLASS(X, P)           // XCls, XX, the record _X, X::iam
//
// DEFINE_CLASS needs a default constructor; a class with none, or an abstract
// one, uses DEFINE_ABSTRACT_CLASS(X, P), whose creation function makes
// nothing. The record registers while the program starts and unregisters when
// it ends. Because the record lives in the same object file as X::iam (and so
// X's virtual table), any program that makes an X links the record too.
// Parents are referred to through their class variables, so the order in
// which modules start does not matter.
#pragma once

#include <cstdint>

class Class;
class Archiver;

class Object {
public:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;

    // The virtual operations, in their fixed slot order.
    virtual Class* iam();
    virtual void reset();
    // A shallow copy of this whole instance into dest (as many bytes as the
    // class record says, pointers copied as they are). Refused (0) when dest
    // is null or not of this object's class or one derived from it, because
    // the copy would then run past dest's end.
    virtual int copyTo(Object* dest);
    virtual int copyFrom(Object* source);
    virtual int getFrom(Archiver& archive);
    virtual int putTo(Archiver& archive);
    virtual int isEqual(Object* other);
    virtual int32_t hash();
    virtual int compare(Object* other);
    virtual int error(const char* message);
    virtual int free();
    // Virtual so that free() and delete through any base pointer destroy the
    // whole object.
    virtual ~Object() = default;

    // A new object of the same class with the same contents, or null.
    Object* copy();
    // Writes this object to an in-memory archive and reads it back into
    // target, or into a new instance when target is null.
    Object* deepCopy(Object* target = nullptr);

    int perform(int (Object::*method)());
    int perform(int (Object::*method)(int32_t), int32_t a);
    int perform(int (Object::*method)(int32_t, int32_t), int32_t a, int32_t b);
    int perform(int (Object::*method)(int32_t, int32_t, int32_t), int32_t a, int32_t b, int32_t c);
};

// Member functions that perform and the collections' doPerform apply.
using ObjMethod0 = int (Object::*)();
using ObjMethod1 = int (Object::*)(int32_t);
using ObjMethod2 = int (Object::*)(int32_t, int32_t);
using ObjMethod3 = int (Object::*)(int32_t, int32_t, int32_t);
// A comparison called on one element with the other as argument.
using ObjCompare = int (Object::*)(Object*);

#include "foundation/class.h"

DECLARE_CLASS(Object);

// Run-time class records and the per-class idiom (see foundation/object.h).
//
// A Class names a class, makes default instances of it, knows the size of an
// instance and refers to up to three parents through the addresses of their
// class variables, so a record may be built before its parents register.
#pragma once

#include <cstdint>
#include <new>

class Object;

// Makes a new default instance and answers it as its Object pointer (typed
// void* for the record), or null (abstract classes, or out of memory).
using ClassCreator = void* (*)();

class Class {
public:
    // Fills the record, stores the parent references and registers. A null
    // parent reference means no parent.
    Class(Class** classVar, const char* name, ClassCreator creator, int16_t size, Class** parent1);
    Class(Class** classVar, const char* name, ClassCreator creator, int16_t size, Class** parent1,
          Class** parent2);
    Class(Class** classVar, const char* name, ClassCreator creator, int16_t size, Class** parent1,
          Class** parent2, Class** parent3);
    // Registers nothing: looks the name up and, when found, stores the record
    // into classVar. This record's own fields stay unset.
    Class(Class** classVar, const char* name);
    ~Class();
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    void setClass(Class** classVar, const char* name, ClassCreator creator, int16_t size);

    // The registered record with exactly that name (letter case counts), the
    // first registered when several carry it; null when none.
    static Class* of(const char* name);
    // A new default instance of the named class, or null.
    static Object* construct(const char* name);

    // 1 when this record is the argument or a parent record isa it.
    int isa(Class* other);
    Object* asa(const char* name, Class* cls, int flag);
    // The instance size minus that of the first parent.
    int getprivate();

    const char* name = nullptr;
    ClassCreator creator = nullptr;
    int16_t size = 0;
    Class** parents[3] = {nullptr, nullptr, nullptr};

private:
    bool registered = false;
};

// The record pointer a failed lookup answers; never set.
extern Class* nilCls;

#define DECLARE_CLASS(X)                                                                           \
    extern Class* X##Cls;                                                                          \
    void* X##X()

// PARENT_REF is the address of the parent's class variable, or nullptr.
#define DEFINE_CLASS_RECORD_(X, PARENT_REF, MAKE)                                                  \
    Class* X##Cls = nullptr;                                                                       \
    void* X##X() { MAKE }                                                                          \
    static_assert(sizeof(X) <= 32767, "instance size must fit the record");                        \
    static Class _##X(&X##Cls, #X, X##X, static_cast<int16_t>(sizeof(X)), PARENT_REF);             \
    Class* X::iam() { return X##Cls; }

#define DEFINE_CLASS(X, P)                                                                         \
    DEFINE_CLASS_RECORD_(X, &P##Cls, return static_cast<Object*>(new (std::nothrow) X());)

#define DEFINE_ABSTRACT_CLASS(X, P) DEFINE_CLASS_RECORD_(X, &P##Cls, return nullptr;)

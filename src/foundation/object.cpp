/*
 * Supplies the behaviour a class gets when it overrides nothing: equality, hashing and ordering by
 * address, and archiving that reports an error and fails. Copying takes two routes: copy() makes
 * an instance through the class record and fills it field by field, while deepCopy() sends the
 * object through an Archiver.
 */
#include "foundation/object.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/archiver.h"
#include "platform/console.h"

DEFINE_CLASS_RECORD_(Object, nullptr, return new (std::nothrow) Object();)

void Object::reset() {}

int Object::copyTo(Object* dest) {
    Class* mine = iam();
    if (!dest || !mine || dest == this) return 0;
    Class* theirs = dest->iam();
    if (!theirs || !theirs->isa(mine)) return 0;
    // Everything after the virtual table pointer, which both already share.
    size_t skip = sizeof(void*);
    if (static_cast<size_t>(mine->size) <= skip) return 1;
    // The length comes from this object's class, so a dest of a derived class keeps its own extra
    // fields unchanged.
    std::memcpy(reinterpret_cast<char*>(dest) + skip, reinterpret_cast<const char*>(this) + skip,
                static_cast<size_t>(mine->size) - skip);
    return 1;
}

// The 0 tells copy() to fall back on the byte copy of copyTo(); an override that copies by itself
// answers nonzero.
int Object::copyFrom(Object*) { return 0; }

static int notArchivable(Object* self) {
    char message[200];
    Class* c = self->iam();
    std::snprintf(message, sizeof message, "Class %s is not archivable",
                  c && c->name ? c->name : "?");
    return self->error(message);
}

int Object::getFrom(Archiver&) { return notArchivable(this); }
int Object::putTo(Archiver&) { return notArchivable(this); }

int Object::isEqual(Object* other) { return other == this ? 1 : 0; }

int32_t Object::hash() {
    // Clearing the top bit keeps the hash from being negative.
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(this) & 0x7FFFFFFFu);
}

int Object::compare(Object* other) {
    uintptr_t a = reinterpret_cast<uintptr_t>(this);
    uintptr_t b = reinterpret_cast<uintptr_t>(other);
    return a > b ? 1 : (a < b ? -1 : 0);
}

int Object::error(const char* message) {
    conPrintf("%s\n", message ? message : "");
    return 0;
}

int Object::free() {
    delete this;
    return 1;
}

Object* Object::copy() {
    Class* c = iam();
    if (!c || !c->creator) return nullptr;
    Object* made = static_cast<Object*>(c->creator());
    if (!made) return nullptr;
    // The virtual copyFrom() goes first, so a class that owns storage can duplicate it instead of
    // sharing pointers.
    if (!made->copyFrom(this)) copyTo(made);
    return made;
}

Object* Object::deepCopy(Object* target) {
    Archiver* archive = new (std::nothrow) Archiver();
    if (!archive) return nullptr;
    archive->putObject(this, 0);
    // Writing is finished before the archive is positioned at 0 for reading back.
    archive->close();
    archive->at(0);
    Object* result = archive->getObject(target);
    archive->free();
    return result;
}

int Object::perform(int (Object::*method)()) { return (this->*method)(); }
int Object::perform(int (Object::*method)(int32_t), int32_t a) { return (this->*method)(a); }
int Object::perform(int (Object::*method)(int32_t, int32_t), int32_t a, int32_t b) {
    return (this->*method)(a, b);
}
int Object::perform(int (Object::*method)(int32_t, int32_t, int32_t), int32_t a, int32_t b,
                    int32_t c) {
    return (this->*method)(a, b, c);
}

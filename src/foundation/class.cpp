/*
 * Fills class records, enters them in the shared table and answers kind and size questions from
 * them. The registering constructors store their parent references and leave the rest to setClass,
 * after which of and construct can find the record by name.
 */
#include "foundation/class.h"

#include "foundation/classtbl.h"
#include "foundation/object.h"

Class* nilCls = nullptr;

Class::Class(Class** classVar, const char* n, ClassCreator c, int16_t s, Class** parent1) {
    parents[0] = parent1;
    setClass(classVar, n, c, s);
}

Class::Class(Class** classVar, const char* n, ClassCreator c, int16_t s, Class** parent1,
             Class** parent2) {
    parents[0] = parent1;
    parents[1] = parent2;
    setClass(classVar, n, c, s);
}

Class::Class(Class** classVar, const char* n, ClassCreator c, int16_t s, Class** parent1,
             Class** parent2, Class** parent3) {
    parents[0] = parent1;
    parents[1] = parent2;
    parents[2] = parent3;
    setClass(classVar, n, c, s);
}

Class::Class(Class** classVar, const char* n) {
    Class* found = of(n);
    if (found && classVar) *classVar = found;
}

// A record from the lookup constructor never entered the table, so it has nothing to take out.
Class::~Class() {
    if (registered) classTable->remove(this);
}

void Class::setClass(Class** classVar, const char* n, ClassCreator c, int16_t s) {
    name = n;
    creator = c;
    size = s;
    classTable->add(this);
    registered = true;
    if (classVar) *classVar = this;
}

Class* Class::of(const char* n) { return classTable->of(n); }

Object* Class::construct(const char* n) {
    Class* c = of(n);
    if (!c || !c->creator) return nullptr;
    return static_cast<Object*>(c->creator());
}

int Class::isa(Class* other) {
    if (this == other) return 1;
    for (Class** parent : parents) {
        // Parent variables are read at each call; kinship through one that is still null shows
        // only once it is set.
        if (!parent || !*parent) continue;
        if ((*parent)->isa(other)) return 1;
    }
    return 0;
}

Object* Class::asa(const char*, Class*, int) { return nullptr; }

// An instance size of 48 over a first parent of 16 gives 32; further parents are not subtracted.
int Class::getprivate() {
    if (parents[0] && *parents[0]) return size - (*parents[0])->size;
    return size;
}

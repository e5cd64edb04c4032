#include "foundation/classtbl.h"

#include <cstring>

#include "foundation/memry.h"

DEFINE_CLASS(ClassTable, Global)

ClassTablePtr classTable;

ClassTable* ClassTablePtr::operator->() {
    if (!table) table = new ClassTable();
    return table;
}

namespace {
constexpr int16_t kFirstRoom = 100;
constexpr int16_t kMoreRoom = 50;
} // namespace

ClassTable::ClassTable() { init(); }

void ClassTable::init() {
    entries = static_cast<Class**>(Memory::memory(entries, sizeof(Class*) * kFirstRoom));
    capacity = kFirstRoom;
}

void ClassTable::add(Class* record) {
    if (!entries) init();
    if (count >= capacity) {
        if (capacity > INT16_MAX - kMoreRoom) return;
        capacity = static_cast<int16_t>(capacity + kMoreRoom);
        entries = static_cast<Class**>(
            Memory::memory(entries, sizeof(Class*) * static_cast<size_t>(capacity)));
    }
    entries[count++] = record;
}

void ClassTable::remove(Class* record) {
    for (int16_t i = 0; i < count; ++i) {
        if (entries[i] != record) continue;
        std::memmove(entries + i, entries + i + 1,
                     sizeof(Class*) * static_cast<size_t>(count - i - 1));
        --count;
        if (count == 0) {
            entries = static_cast<Class**>(Memory::memory(entries, 0));
            capacity = 0;
        }
        return;
    }
}

Class* ClassTable::of(const char* name) {
    if (!name) return nilCls;
    for (int16_t i = 0; i < count; ++i)
        if (entries[i]->name && std::strcmp(entries[i]->name, name) == 0) return entries[i];
    return nilCls;
}

// Every class of the library registers in any program that links the library's
// class table (which every registering module does): referring to each class
// variable here pulls that class's module, and so its record, out of the static
// library even when nothing else in the program uses the class.
extern Class* StringCls;
extern Class* PathStringCls;
extern Class* StreamCls;
extern Class* FileCls;
extern Class* ContainerCls;
extern Class* ObjArrayCls;
extern Class* CollectionCls;
extern Class* OrdCollectCls;
extern Class* IteratorCls;
extern Class* SetCls;
extern Class* DictionaryCls;
extern Class* AssocCls;
extern Class* IntAssocCls;
extern Class* ArchiverCls;
// External linkage keeps the array (and so its references) in the object file.
extern Class** const gLibraryClasses[];
[[gnu::used]] Class** const gLibraryClasses[] = {
    &ObjectCls,   &GlobalCls, &ClassTableCls, &MemoryCls,   &StringCls,     &PathStringCls,
    &StreamCls,   &FileCls,   &ContainerCls,  &ObjArrayCls, &CollectionCls, &OrdCollectCls,
    &IteratorCls, &SetCls,    &DictionaryCls, &AssocCls,    &IntAssocCls,   &ArchiverCls,
};

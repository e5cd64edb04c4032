// The one process-wide registry of Class records, made on first use.
//
// Entries stay in registration order; lookups compare names exactly. The
// entry array comes from Memory: room for 100, then 50 more at a time; it is
// released when the last record leaves, so the next registration starts
// again with room for 100.
#pragma once

#include <cstdint>

#include "foundation/global.h"

class ClassTable : public Global {
public:
    ClassTable();
    Class* iam() override;

    void init();
    void add(Class* record);
    void remove(Class* record);
    Class* of(const char* name);

    int16_t count = 0;
    int16_t capacity = 0;
    Class** entries = nullptr;
};
DECLARE_CLASS(ClassTable);

// The global pointer to the table; the member-access operator makes the table
// when it does not exist yet. Constant-initialised, so it is usable from any
// static initialiser whatever the order of modules.
struct ClassTablePtr {
    ClassTable* table = nullptr;
    ClassTable* operator->();
    ClassTable* get() { return operator->(); }
};
extern ClassTablePtr classTable;

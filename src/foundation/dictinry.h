// Dictionary: a Set of key-value entries (Assoc, or IntAssoc for 32-bit
// integers). It owns the entries it makes, not their keys and values.
#pragma once

#include <cstdint>

#include "foundation/assoc.h"
#include "foundation/set.h"

class Dictionary : public Set {
public:
    Dictionary();                   // Assoc entries, 50 slots
    explicit Dictionary(int32_t n); // 2n slots
    // Entries of that class (IntAssoc for integer keys), 50 slots.
    explicit Dictionary(Class* entryClass);
    ~Dictionary() override;

    Class* iam() override;
    void reset() override; // frees every entry
    // Copies of the source's entries: a dictionary owns its entries, so it
    // cannot share them with another.
    int copyFrom(Object* source) override;
    int free() override;
    // The probe (so the entry class travels along), then the entries.
    int getFrom(Archiver& archive) override;
    int putTo(Archiver& archive) override;

    // 1 when added; 0 (old value kept) when an equal key is held.
    int atKeyPut(Object* key, Object* value);
    int atKeyPut(int32_t key, int32_t value);
    Object* getValueAtKey(Object* key);
    int32_t getValueAtKey(int32_t key); // 0 when absent
    int includesKey(Object* key);
    int includesKey(int32_t key);
    // Removes and frees the entry; yields its value (null / 0 when absent).
    Object* removeKey(Object* key);
    int32_t removeKey(int32_t key);
    // A new Set of every key (object keys).
    Set* setOfKeys();

    Assoc* probe = nullptr;

private:
    Assoc* entryFor(Object* key);
    Assoc* entryFor(int32_t key);
    int addEntry(Assoc* entry);
};
DECLARE_CLASS(Dictionary);

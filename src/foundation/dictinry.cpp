/*
 * Maps keys to values by storing entries in the underlying Set. The probe is a spare entry kept
 * outside the Set: its class decides what makeEntry builds, and lookups load a key into it and
 * pass it to find. Insertions build an entry and give it to addEntry, which either stores or frees
 * it. Without a probe, insertions and lookups fail with 0 or null.
 */
#include "foundation/dictinry.h"

#include "foundation/archiver.h"
#include "foundation/intassoc.h"
#include "foundation/iterator.h"

DEFINE_CLASS(Dictionary, Set)

Dictionary::Dictionary() : Set(50), probe(new (std::nothrow) Assoc()) {}

Dictionary::Dictionary(int32_t n) : Set(2 * n), probe(new (std::nothrow) Assoc()) {}

// A null or abstract entry class leaves the probe null.
Dictionary::Dictionary(Class* entryClass) : Set(50) {
    if (entryClass && entryClass->creator)
        probe = static_cast<Assoc*>(static_cast<Object*>(entryClass->creator()));
}

Dictionary::~Dictionary() {
    // Entries are freed here and the probe separately, since it is not an element of the Set.
    freeContents();
    if (probe) probe->free();
}

int Dictionary::free() {
    delete this;
    return 1;
}

void Dictionary::reset() { freeContents(); }

static Assoc* makeEntry(Assoc* probe);

int Dictionary::copyFrom(Object* source) {
    if (!source || !source->iam() || !source->iam()->isa(CollectionCls)) return 0;
    if (source == this) return 1;
    Collection* other = static_cast<Collection*>(source);
    reset();
    // The entry class travels along, so integer keys still work in the copy.
    if (source->iam()->isa(DictionaryCls)) {
        Assoc* theirs = static_cast<Dictionary*>(source)->probe;
        Assoc* made = makeEntry(theirs);
        // The old probe is given up only once its replacement exists; a source that is not a
        // dictionary leaves the entry class unchanged.
        if (made) {
            if (probe) probe->free();
            probe = made;
        }
    }
    Iterator it(other);
    while (Object* e = other->next(it)) {
        // Elements that are not entries are skipped. The copied entries are new, but an Assoc copy
        // still points to the same key and value objects.
        Object* entry = e->iam() && e->iam()->isa(AssocCls) ? e->copy() : nullptr;
        if (entry && !add(entry)) entry->free();
    }
    return 1;
}

int Dictionary::putTo(Archiver& archive) {
    archive.putObject(probe);
    return Set::putTo(archive);
}

int Dictionary::getFrom(Archiver& archive) {
    Object* p = archive.getObject();
    // Checked before the old probe is freed, so a wrong or missing object leaves that probe in
    // place.
    if (!p || !p->iam() || !p->iam()->isa(AssocCls)) return 0;
    if (probe) probe->free();
    probe = static_cast<Assoc*>(p);
    return Set::getFrom(archive);
}

// Takes over the entry whatever the result: a refused one is freed, so callers must not use it
// after a 0.
int Dictionary::addEntry(Assoc* entry) {
    if (!entry) return 0;
    if (!add(entry)) {
        entry->free();
        return 0;
    }
    return 1;
}

// A new entry of the probe's class.
static Assoc* makeEntry(Assoc* probe) {
    if (!probe || !probe->iam() || !probe->iam()->creator) return nullptr;
    // The creator's untyped pointer stands for an Object, so it goes back to Object before the
    // step down to Assoc.
    return static_cast<Assoc*>(static_cast<Object*>(probe->iam()->creator()));
}

int Dictionary::atKeyPut(Object* key, Object* value) {
    Assoc* entry = makeEntry(probe);
    if (!entry) return 0;
    entry->key = key;
    entry->value = value;
    return addEntry(entry);
}

int Dictionary::atKeyPut(int32_t key, int32_t value) {
    Assoc* entry = makeEntry(probe);
    // Integer keys need entries that have set; a dictionary of plain Assoc entries refuses them
    // with 0.
    if (!entry || !entry->iam()->isa(IntAssocCls)) {
        if (entry) entry->free();
        return 0;
    }
    static_cast<IntAssoc*>(entry)->set(key, value);
    return addEntry(entry);
}

Assoc* Dictionary::entryFor(Object* key) {
    if (!probe || !key) return nullptr;
    probe->key = key;
    Object* found = find(probe);
    // The key belongs to the caller, so the probe must not keep pointing to it after the search.
    probe->key = nullptr;
    return static_cast<Assoc*>(found);
}

Assoc* Dictionary::entryFor(int32_t key) {
    if (!probe || !probe->iam()->isa(IntAssocCls)) return nullptr;
    static_cast<IntAssoc*>(probe)->set(key, 0);
    return static_cast<Assoc*>(find(probe));
}

Object* Dictionary::getValueAtKey(Object* key) {
    Assoc* e = entryFor(key);
    return e ? e->value : nullptr;
}

// A stored 0 looks the same as an absent key; includesKey tells them apart.
int32_t Dictionary::getValueAtKey(int32_t key) {
    Assoc* e = entryFor(key);
    return e ? static_cast<IntAssoc*>(e)->intValue() : 0;
}

int Dictionary::includesKey(Object* key) { return entryFor(key) ? 1 : 0; }
int Dictionary::includesKey(int32_t key) { return entryFor(key) ? 1 : 0; }

Object* Dictionary::removeKey(Object* key) {
    Assoc* e = entryFor(key);
    if (!e) return nullptr;
    // Read before free deletes the entry, which in turn follows removeSame so that the Set never
    // holds a dead pointer. The value object itself is not freed.
    Object* value = e->value;
    removeSame(e);
    e->free();
    return value;
}

int32_t Dictionary::removeKey(int32_t key) {
    Assoc* e = entryFor(key);
    if (!e) return 0;
    int32_t value = static_cast<IntAssoc*>(e)->intValue();
    removeSame(e);
    e->free();
    return value;
}

// The caller receives the new Set and must free it, but the keys in it are shared with the
// entries. Null keys are left out, and the answer is null when memory runs out.
Set* Dictionary::setOfKeys() {
    Set* keys = new (std::nothrow) Set();
    if (!keys) return nullptr;
    Iterator it(this);
    while (Object* e = next(it))
        if (Object* k = static_cast<Assoc*>(e)->key) keys->add(k);
    return keys;
}

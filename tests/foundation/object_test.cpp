/*
 * Checks the run-time class records and the base object behaviour that the other classes rely on.
 * Each class has a record, registered by name in a table, through which objects can be tested for
 * ancestry or built from a name. The test's own classes go through the same macros, so their
 * records exist before the tests run. Further tests cover copying, calls through member pointers,
 * console messages and the memory routine with its handler for shortage. Some of this state is
 * global, so a test that changes it has to put it back.
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "foundation/classtbl.h"
#include "foundation/file.h"
#include "foundation/global.h"
#include "foundation/memry.h"
#include "foundation/pathstr.h"
#include "foundation/str.h"
#include "foundation/strm.h"
#include "platform/console.h"

// Classes of the test's own, made with the same idiom the program's modules use.
class Probe : public Object {
public:
    // Has no body here; the DEFINE_CLASS line for the class supplies it, so each class with this
    // declaration needs its own macro line.
    Class* iam() override;
    int32_t a = 0;
    const char* b = nullptr;
};
DECLARE_CLASS(Probe);
DEFINE_CLASS(Probe, Object)

class SubProbe : public Probe {
public:
    Class* iam() override;
    // Multiplies by ten so that a copy made through this method differs from a byte copy: 3
    // becomes 30. Returning 1 reports that the copy was done.
    int copyFrom(Object* source) override {
        ++copiesFrom;
        a = static_cast<Probe*>(source)->a * 10;
        return 1;
    }
    int copiesFrom = 0;
};
DECLARE_CLASS(SubProbe);
DEFINE_CLASS(SubProbe, Probe)

class Abstract : public Object {
public:
    Class* iam() override;
};
DECLARE_CLASS(Abstract);
// Registers the class by name but without a way to build it, so Class::construct returns null for
// it.
DEFINE_ABSTRACT_CLASS(Abstract, Object)

namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture variables. conFlush has
// to come before the capture ends, or text still held by the console would be missing from the
// result.
std::string captured(void (*body)()) {
    testing::internal::CaptureStdout();
    body();
    conFlush();
    return testing::internal::GetCapturedStdout();
}

TEST(ClassRecords, IsaFollowsRegisteredLinks) {
    // The pairs cover a class with itself, direct and distant parents, the reversed direction, two
    // branches under String that are not related, and a null parent, which gives 0.
    struct Case {
        Class* cls;
        Class* parent;
        int expected;
    } cases[] = {
        {FileCls, FileCls, 1},
        {FileCls, StreamCls, 1},
        {FileCls, StringCls, 1},
        {FileCls, ObjectCls, 1},
        {PathStringCls, StringCls, 1},
        {StringCls, PathStringCls, 0},
        {FileCls, PathStringCls, 0},
        {MemoryCls, GlobalCls, 1},
        {ClassTableCls, GlobalCls, 1},
        {SubProbeCls, ProbeCls, 1},
        {Class::of("Archiver"), FileCls, 1},
        {Class::of("Dictionary"), Class::of("Collection"), 1},
        {ProbeCls, SubProbeCls, 0},
        {StreamCls, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.cls->isa(c.parent), c.expected)
            << c.cls->name << " isa " << (c.parent ? c.parent->name : "null");
    // Every registered class isa Object.
    for (int16_t i = 0; i < classTable->count; ++i)
        EXPECT_EQ(classTable->entries[i]->isa(ObjectCls), 1) << classTable->entries[i]->name;
}

// Lookup is exact about upper and lower case, so "string" and "FILE" find nothing although String
// and File are registered.
TEST(ClassRecords, EveryLibraryClassIsRegisteredByName) {
    for (const char* name : {"Object", "Global", "ClassTable", "Memory", "String", "PathString",
                             "Stream", "File", "Container", "ObjArray", "Collection", "OrdCollect",
                             "Iterator", "Set", "Dictionary", "Assoc", "IntAssoc", "Archiver"}) {
        Class* c = Class::of(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_STREQ(c->name, name);
    }
    EXPECT_EQ(Class::of("string"), nullptr);
    EXPECT_EQ(Class::of("FILE"), nullptr);
    EXPECT_EQ(Class::of("NoSuchClass"), nullptr);
    EXPECT_EQ(Class::construct("NoSuchClass"), nullptr);
    EXPECT_EQ(Class::construct("Abstract"), nullptr);
    // getprivate gives the bytes a class adds to its parent. Object has no parent, so its whole
    // size counts.
    EXPECT_EQ(FileCls->getprivate(), static_cast<int>(sizeof(File) - sizeof(Stream)));
    EXPECT_EQ(ObjectCls->getprivate(), static_cast<int>(sizeof(Object)));
}

TEST(ClassRecords, ConstructMakesAnInstanceOfTheNamedClass) {
    // Only the name is known to the caller, so iam is used to confirm the class of the result.
    Object* o = Class::construct("PathString");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->iam(), PathStringCls);
    EXPECT_EQ(o->free(), 1);
}

TEST(ClassRecords, SameNameFindsTheFirstRegisteredAndLookupOnlyRecords) {
    Class* first = nullptr;
    Class* second = nullptr;
    {
        // Records enter the global table when they are constructed and leave it when they are
        // destroyed, hence the inner block. With two records of one name, the earlier one is
        // found.
        Class a(&first, "Twin", nullptr, 4, &ObjectCls);
        Class b(&second, "Twin", nullptr, 8, &ObjectCls);
        EXPECT_EQ(Class::of("Twin"), &a);
        Class* looked = nullptr;
        // The two-argument form registers nothing. It looks the name up and stores the record it
        // finds in the given pointer.
        Class lookup(&looked, "Twin");
        EXPECT_EQ(looked, &a);
    }
    // The records unregistered when they went.
    EXPECT_EQ(Class::of("Twin"), nullptr);
}

TEST(ClassTableTest, GrowsBy50AndReleasesWithTheLastRecord) {
    ClassTable table;
    EXPECT_EQ(table.capacity, 100);
    // Raw memory, never constructed as Class, so nothing is registered in the global table. The
    // table under test can therefore work only with the addresses and must not read the records.
    Class* records = static_cast<Class*>(std::malloc(sizeof(Class) * 101));
    // 100 records fit the first block, and the 101st makes it grow to 150.
    for (int i = 0; i < 101; ++i) table.add(&records[i]);
    EXPECT_EQ(table.capacity, 150);
    EXPECT_EQ(table.count, 101);
    table.remove(&records[5]);
    EXPECT_EQ(table.entries[5], &records[6]); // the others keep their order
    // Record 5 is already gone, so this also shows that removing an absent record changes nothing.
    // The last real removal releases the array.
    for (int i = 0; i < 101; ++i) table.remove(&records[i]);
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.entries, nullptr);
    // A table that has released its array can be used again and starts from 100 as before.
    table.add(&records[0]);
    EXPECT_EQ(table.capacity, 100);
    table.remove(&records[0]);
    std::free(records);
}

TEST(ObjectProtocol, IdentityDefaults) {
    Probe p, q;
    EXPECT_EQ(p.isEqual(&p), 1);
    EXPECT_EQ(p.isEqual(&q), 0);
    EXPECT_GE(p.hash(), 0);
    EXPECT_EQ(p.compare(&p), 0);
    // The order of two separate objects is not fixed, so only its consistency is checked: swapping
    // the operands has to flip the sign.
    EXPECT_EQ(p.compare(&q), -q.compare(&p));
    // The base version copies nothing and returns 0, which is what makes copy fall back to a
    // shallow copy in the next test.
    EXPECT_EQ(p.copyFrom(&q), 0);
}

TEST(ObjectProtocol, CopyUsesCopyFromOrAShallowCopy) {
    Probe p;
    p.a = 7;
    p.b = "shared";
    // Probe has no copyFrom of its own, so both fields are carried over by the shallow copy.
    Object* c = p.copy();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->iam(), ProbeCls);
    EXPECT_EQ(static_cast<Probe*>(c)->a, 7);
    EXPECT_EQ(static_cast<Probe*>(c)->b, p.b); // pointer copied as it is
    c->free();

    SubProbe s;
    s.a = 3;
    // SubProbe's copyFrom succeeds, so its result has to stand. A shallow copy made instead would
    // leave a at 3 and copiesFrom at 0.
    Object* d = s.copy();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<SubProbe*>(d)->a, 30);
    EXPECT_EQ(static_cast<SubProbe*>(d)->copiesFrom, 1);
    d->free();

    // A shallow copy into an object of a smaller class would run past it.
    Object plain;
    EXPECT_EQ(p.copyTo(&plain), 0);
    EXPECT_EQ(p.copyTo(nullptr), 0);
}

TEST(ObjectProtocol, PerformCallsTheMemberWithItsArguments) {
    struct Adder : Object {
        int add2(int32_t x, int32_t y) { return x + y; }
        int zero() { return 42; }
    } adder;
    // The member pointers are cast to methods of Object, which is valid only because the object
    // they are called on really is an Adder.
    EXPECT_EQ(adder.perform(static_cast<ObjMethod2>(&Adder::add2), 2, 3), 5);
    EXPECT_EQ(adder.perform(static_cast<ObjMethod0>(&Adder::zero)), 42);
}

TEST(ObjectProtocol, NotArchivableMessage) {
    std::string out = captured([] {
        Probe p;
        // Object's own operations never touch the archive they are given.
        alignas(16) static char storage[256];
        Archiver& archive = *reinterpret_cast<Archiver*>(storage);
        // The message takes its class name from the object, so an unchanged Probe reports itself
        // by name, once for each call.
        EXPECT_EQ(p.putTo(archive), 0);
        EXPECT_EQ(p.getFrom(archive), 0);
    });
    EXPECT_EQ(out, "Class Probe is not archivable\nClass Probe is not archivable\n");
}

TEST(Messages, PrintCutsAt300Characters) {
    std::string exact(300, 'x');
    std::string longer(301, 'y');
    struct Case {
        const std::string* text;
        std::string expected;
    } cases[] = {{&exact, exact}, {&longer, std::string(300, 'y') + "..."}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        print("%s", c.text->c_str());
        conFlush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
    // _assert only prints its message and returns here, otherwise the captured text could not be
    // compared.
    EXPECT_EQ(captured([] { _assert("x > 1", "f.cpp", 12); }),
              "assertion `x > 1' failed file `f.cpp' line:12");
}

TEST(MemoryTest, AllocateResizeRelease) {
    // One function allocates, resizes and releases, depending on whether the block is null and the
    // size is zero.
    EXPECT_EQ(Memory::memory(nullptr, 0), nullptr);
    // Blocks have no 16-bit limit.
    char* block = static_cast<char*>(Memory::memory(nullptr, 100000));
    ASSERT_NE(block, nullptr);
    block[99999] = 'z';
    block = static_cast<char*>(Memory::memory(block, 200000));
    // This is the last byte of the first size, so finding it shows that the whole old block was
    // kept when it grew.
    EXPECT_EQ(block[99999], 'z');
    EXPECT_EQ(Memory::memory(block, 0), nullptr);
}

TEST(MemoryTest, HandlerIsAskedToFreeMemory) {
    struct Freer : Object {
        int calls = 0;
        int release() {
            ++calls;
            return 1;
        }
    } freer;
    Memory::more(&freer, static_cast<ObjMethod0>(&Freer::release));
    // ismore calls the installed handler and passes on its answer, here 1 for memory released.
    EXPECT_EQ(mem->ismore(), 1);
    EXPECT_EQ(freer.calls, 1);
    // The handler points at a local object, so it has to be removed before the test returns, or a
    // later shortage would call into a dead object.
    Memory::more(nullptr, nullptr);
}

TEST(MemoryDeathTest, ExhaustionEndsTheProgram) {
    // Half the range of size_t is more than can be allocated. The request ends the process with
    // code 1 instead of returning null, so it runs in a child process.
    EXPECT_EXIT(
        {
            void* p = Memory::memory(nullptr, static_cast<size_t>(-1) / 2);
            (void)p;
        },
        testing::ExitedWithCode(1), "");
}

} // namespace

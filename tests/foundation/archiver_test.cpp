/*
 * Writes object graphs and plain values through an Archiver and checks that they read back equal,
 * in text and binary number modes, in memory and through a file. Graph builds the sample that two
 * tests archive, and checkGraph verifies and releases what comes back. A test that writes and
 * reads with one Archiver must rewind it with at(0) in between. The remaining tests feed in
 * malformed bytes and exercise deepCopy.
 */
#include <gtest/gtest.h>
#include <string>

#include "foundation/archiver.h"
#include "foundation/dictinry.h"
#include "foundation/intassoc.h"
#include "foundation/iterator.h"
#include "foundation/ordcllct.h"
#include "foundation/str.h"
#include "platform/console.h"
#include "support/run.h"

namespace {

// The explicit count keeps embedded zero bytes, which a C string would stop at. A null buffer
// relies on count being 0.
std::string bytesOf(Archiver& a) { return std::string(a.data ? a.data : "", a.count); }

// A small graph: a collection holding a string twice (the same object), an
// equal but distinct string, an Assoc whose value is that shared string, and
// an integer pair.
struct Graph {
    // The backslash and the control byte give text mode something to escape. The space after \x01
    // ends the hex escape, which would otherwise swallow the b of "bytes".
    String* shared = new String("shared text\\ with \x01 bytes");
    String* twin = new String("shared text\\ with \x01 bytes");
    // Members are initialised in declaration order, so shared has to stay declared above pair.
    Assoc* pair = new Assoc(new String("key"), shared);
    IntAssoc* ints = new IntAssoc(-5, 123456789);
    OrdCollect* root = new OrdCollect();
    Graph() {
        root->add(shared);
        root->add(twin);
        root->add(shared);
        root->add(pair);
        root->add(ints);
    }
    ~Graph() {
        // The key is reached through pair, so it goes first, while pair still exists.
        pair->key->free();
        root->removeAt(2); // the second reference to shared
        root->freeAll();
    }
};

// Consumes the graph it is given. A failed ASSERT returns from this helper only, and the calling
// test carries on.
void checkGraph(Object* read) {
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->iam(), OrdCollectCls);
    OrdCollect* c = static_cast<OrdCollect*>(read);
    ASSERT_EQ(c->count(), 5);
    String* s0 = static_cast<String*>(c->idAt(0));
    String* s1 = static_cast<String*>(c->idAt(1));
    EXPECT_STREQ(s0->gets(), "shared text\\ with \x01 bytes");
    EXPECT_EQ(c->idAt(2), s0); // identity kept
    EXPECT_NE(s1, s0);         // equal but distinct stays distinct
    EXPECT_EQ(s1->isEqual(s0), 1);
    ASSERT_EQ(c->idAt(3)->iam(), AssocCls);
    Assoc* a = static_cast<Assoc*>(c->idAt(3));
    EXPECT_STREQ(static_cast<String*>(a->key)->gets(), "key");
    // The sharing must also survive inside a nested object: elements 0 and 2 and this value are
    // one String.
    EXPECT_EQ(a->value, s0);
    ASSERT_EQ(c->idAt(4)->iam(), IntAssocCls);
    EXPECT_EQ(static_cast<IntAssoc*>(c->idAt(4))->intKey(), -5);
    EXPECT_EQ(static_cast<IntAssoc*>(c->idAt(4))->intValue(), 123456789);
    a->key->free();
    c->removeAt(2);
    c->freeAll();
}

TEST(ArchiverTest, RoundTripOfAGraphInBothNumberModes) {
    for (bool text : {true, false}) {
        Graph g;
        Archiver a;
        if (text) a.flags |= Stream::textMode;
        ASSERT_EQ(a.putObject(g.root), 1);
        a.close();
        std::string written = bytesOf(a);
        // The first byte records the number mode, A for text and B for binary; the c precedes a
        // class name.
        EXPECT_EQ(written.substr(0, 2), text ? "Ac" : "Bc");
        EXPECT_NE(written.find("OrdCollect\r\n"), std::string::npos);
        if (text) {
            EXPECT_EQ(written.find('\x01'), std::string::npos); // escaped as octal
        }
        a.at(0);
        a.flags &= static_cast<uint16_t>(~Stream::textMode); // the tags say which mode
        checkGraph(a.getObject());
    }
}

TEST(ArchiverTest, ThroughAFile) {
    TempDir t;
    Graph g;
    Archiver w((t / "graph.arc").c_str());
    ASSERT_EQ(w.open(fmCreate), 1);
    w.flags |= Stream::textMode;
    w.putObject(g.root);
    w.close();
    // The reader is never told about text mode, so it has to learn it from the file.
    Archiver r((t / "graph.arc").c_str());
    ASSERT_EQ(r.open(fmRead), 1);
    checkGraph(r.getObject());
}

TEST(ArchiverTest, NumbersCharactersAndTexts) {
    for (bool text : {true, false}) {
        Archiver a;
        if (text) a.flags |= Stream::textMode;
        // Plain values carry no mode tag, so the flag stays set for reading, unlike in the graph
        // test.
        a << int32_t{-123456} << 0.1 << 'x' << '\n' << "a\\b" << static_cast<const char*>(nullptr);
        a.at(0);
        int32_t i = 0;
        double d = 0;
        char c1 = 0, c2 = 0;
        // "stale" proves that the null text, read back as empty, overwrites the target.
        String s1, s2("stale");
        a >> i >> d >> c1 >> c2 >> s1 >> s2;
        EXPECT_EQ(i, -123456);
        // Exact comparison: text mode must write enough digits to restore the same double.
        EXPECT_EQ(d, 0.1);
        EXPECT_EQ(c1, 'x');
        EXPECT_EQ(c2, '\n');
        EXPECT_STREQ(s1.gets(), "a\\b");
        EXPECT_STREQ(s2.gets(), "");
    }
    Archiver a;
    a.flags |= Stream::textMode;
    a << int32_t{42};
    EXPECT_EQ(bytesOf(a), "42\r\n");
}

TEST(ArchiverTest, UnknownClassAndMalformedArchivesYieldNull) {
    // An unknown class and a lone 0 give null silently; the other three also print the message.
    struct Case {
        std::string bytes;
        std::string message;
    } cases[] = {
        {"BcNoSuchClass\r\no", ""},
        {"Bx", "Archiver expected an object definition\n"},
        {"BcString\r\nx", "Archiver expected an object definition\n"},
        {"", "Archiver expected an object definition\n"},
        {"0", ""},
    };
    for (const Case& c : cases) {
        Archiver a;
        a.write(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        a.at(0);
        testing::internal::CaptureStdout();
        Object* o = a.getObject();
        // Flushed before the capture is read, or console text still pending could be missed.
        conFlush();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.bytes;
        EXPECT_EQ(o, nullptr) << c.bytes;
    }
}

TEST(ArchiverTest, DeepCopyOfAnOrdCollectOfStrings) {
    OrdCollect c(20);
    c.add(new String("alpha"));
    c.add(new String("beta"));
    Object* copy = c.deepCopy();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->iam(), OrdCollectCls);
    OrdCollect* d = static_cast<OrdCollect*>(copy);
    ASSERT_EQ(d->count(), 2);
    EXPECT_NE(d->idAt(0), c.idAt(0));
    EXPECT_STREQ(static_cast<String*>(d->idAt(0))->gets(), "alpha");
    EXPECT_STREQ(static_cast<String*>(d->idAt(1))->gets(), "beta");
    d->freeAll();
    // c is on the stack, so only its strings are released, while the heap copy above goes through
    // freeAll.
    c.freeContents();
    // Into a given target.
    String target("old");
    String source("new");
    // With a target, deepCopy fills that object in place and returns it.
    EXPECT_EQ(source.deepCopy(&target), &target);
    EXPECT_STREQ(target.gets(), "new");
}

TEST(ArchiverTest, StreamsSetsDictionariesAndIteratorsRoundTrip) {
    Stream st;
    // The length is passed because the data starts with a zero byte.
    st.write("\0\x01\xff", 3);
    st.at(1);
    Stream* sc = static_cast<Stream*>(st.deepCopy());
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->isEqual(&st), 1);
    // The copy keeps the stream position as well as the bytes.
    EXPECT_EQ(sc->at(), 1);
    sc->free();

    Dictionary d(IntAssocCls);
    d.atKeyPut(3, 30);
    d.atKeyPut(4, 40);
    Dictionary* dc = static_cast<Dictionary*>(d.deepCopy());
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(dc->count(), 2);
    EXPECT_EQ(dc->getValueAtKey(4), 40);
    dc->free();

    OrdCollect c;
    String x("x");
    c.add(&x);
    Iterator it(c);
    Archiver a;
    a.putObject(&it);
    a.close();
    a.at(0);
    Iterator* ic = static_cast<Iterator*>(a.getObject());
    ASSERT_NE(ic, nullptr);
    ASSERT_NE(ic->collection, nullptr);
    EXPECT_EQ(ic->current, ic->collection->first()); // the same object inside the archive
    EXPECT_STREQ(static_cast<String*>(ic->current)->gets(), "x");
    // The collection is reached through the iterator, so it is released first.
    ic->collection->freeAll();
    ic->free();
}

} // namespace

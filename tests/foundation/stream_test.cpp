#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "foundation/strm.h"

namespace {

std::string contents(Stream& s) { return std::string(s.data ? s.data : "", s.count); }

TEST(StreamTest, PlainStreamGrowsAsItIsWritten) {
    Stream s;
    EXPECT_EQ(s.capacity, 0);
    EXPECT_EQ(s.putch('a'), 1);
    EXPECT_EQ(s.capacity, 50); // expand from below 2
    for (int i = 0; i < 49; ++i) s.putch('b');
    EXPECT_EQ(s.capacity, 50);
    s.putch('c');
    EXPECT_EQ(s.capacity, 75);
    EXPECT_EQ(s.write("0123456789", 10), 10);
    EXPECT_EQ(s.count, 61);
    std::string big(200, 'x');
    EXPECT_EQ(s.write(big.data(), 200), 200);
    EXPECT_EQ(s.capacity, 261); // exactly pos + count
    EXPECT_EQ(s.size(), 261);
}

TEST(StreamTest, FixedStreamTakesWhatFits) {
    Stream s(8);
    s.flags = 0;
    EXPECT_EQ(s.write("0123456789", 10), 8);
    EXPECT_EQ(s.putch('x'), 0);
    EXPECT_EQ(s.atPut(6, "AB", 2), 2);
    EXPECT_EQ(s.atPut(7, "CD", 2), 1);
    char buf[4] = {};
    EXPECT_EQ(s.atGet(5, buf, 4), 3);
    EXPECT_EQ(std::string(buf, 3), "5AC");
    EXPECT_EQ(s.atGet(8, buf, 1), 0);
}

TEST(StreamTest, ReadPositionAndEnd) {
    Stream s;
    s.puts("hello");
    EXPECT_EQ(s.eof(), 1);
    EXPECT_EQ(s.at(2), 2);
    EXPECT_EQ(s.at(99), 5);
    EXPECT_EQ(s.at(-3), 0);
    char buf[8];
    EXPECT_EQ(s.read(buf, 3), 3);
    EXPECT_EQ(s.read(buf, 8), 2);
    EXPECT_EQ(s.read(buf, 8), 0);
    EXPECT_EQ(s.getch(), -1);
    s.at(1);
    EXPECT_EQ(s.gets(buf, 7), 4);
    EXPECT_STREQ(buf, "ello");
    EXPECT_STREQ(s.gets(), "hello");
    s.reset();
    EXPECT_EQ(s.empty(), 1);
    EXPECT_NE(s.data, nullptr); // storage stays
}

TEST(StreamTest, ByteValue255AndPutBack) {
    Stream s;
    s.write("\xff\x41", 2);
    s.at(0);
    EXPECT_EQ(s.peekch(), 255);
    EXPECT_EQ(s.at(), 0); // a peek never consumes, not even 255
    EXPECT_EQ(s.getch(), 255);
    s.ungetch(255); // cannot be put back
    EXPECT_EQ(s.at(), 1);
    EXPECT_EQ(s.getch(), 'A');
    s.ungetch('Z');
    EXPECT_EQ(s.at(), 1);
    EXPECT_EQ(s.getch(), 'Z');
    Stream empty;
    empty.ungetch('a');
    EXPECT_EQ(empty.at(), 0);
}

TEST(StreamTest, TruncAtAndBreakAt) {
    Stream s;
    s.puts("0123456789");
    s.at(7);
    Stream* tail = s.breakAt(4);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->iam(), StreamCls);
    EXPECT_EQ(contents(*tail), "456789");
    EXPECT_EQ(tail->at(), 3);
    EXPECT_EQ(tail->flags, s.flags);
    EXPECT_EQ(contents(s), "0123");
    EXPECT_EQ(s.at(), 4);
    EXPECT_EQ(s.capacity, 4);
    tail->free();
    s.at(1);
    EXPECT_EQ(s.truncAt(), 1);
    EXPECT_EQ(contents(s), "0");
    EXPECT_EQ(s.truncAt(50), 1); // never extends
    EXPECT_EQ(contents(s), "0");
}

TEST(StreamTest, LinesAndScanning) {
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {{"abc", "abc\r\n"}, {"", "\r\n"}, {"ab\n", "ab\n"}, {"ab\r", "ab\r"}};
    for (const Case& c : cases) {
        Stream s;
        s.putln(c.text);
        EXPECT_EQ(contents(s), c.written) << c.text;
    }
    Stream s;
    s.puts("one\r\ntwo\nthree");
    s.at(0);
    char buf[32];
    EXPECT_EQ(s.getln(buf, 31), 5);
    EXPECT_STREQ(buf, "one\r\n");
    EXPECT_EQ(s.gettrim(buf, 31), 3);
    EXPECT_STREQ(buf, "two");
    EXPECT_EQ(s.getln(buf, 2), 2);
    EXPECT_STREQ(buf, "th");
    EXPECT_EQ(s.getln(buf, 31), 3);
    EXPECT_EQ(s.getln(buf, 31), 0);

    Stream q;
    q.puts("a\\;b;c(x(y)z)w");
    q.at(0);
    EXPECT_EQ(q.skipTo(';'), 1);
    EXPECT_EQ(q.getch(), 'c');
    EXPECT_EQ(q.getch(), '(');
    EXPECT_EQ(q.scanToMatching('(', ')'), 1);
    EXPECT_EQ(q.getch(), 'w');
    EXPECT_EQ(q.skipTo(';'), 0);
}

TEST(StreamTest, CopyAndEquality) {
    Stream a;
    a.puts("data");
    a.at(2);
    Stream b(a);
    EXPECT_EQ(contents(b), "data");
    EXPECT_EQ(b.at(), 2);
    EXPECT_NE(b.data, a.data);
    EXPECT_EQ(a.isEqual(&b), 1);
    EXPECT_EQ(a.hash(), b.hash());
    b.putch('X');
    EXPECT_EQ(a.isEqual(&b), 0);
    String text("text");
    Stream c;
    EXPECT_EQ(c.copyFrom(&text), 1);
    EXPECT_EQ(contents(c), "text");
    Object plain;
    EXPECT_EQ(c.copyFrom(&plain), 0);
    EXPECT_EQ(c.isEqual(&text), 0);
}

} // namespace

namespace {

TEST(StreamFormatTest, FormatAndScan) {
    String f = format("%s=%04d", "n", 42);
    EXPECT_STREQ(f.gets(), "n=0042");
    Stream s;
    s.puts("  123 x\t4.5 word");
    s.at(0);
    int n = 0;
    char c = 0;
    float x = 0;
    char w[16] = {};
    s >> scan("%d", &n) >> scan("%c", &c) >> scan("%c", &c) >> scan("%f", &x) >> scan("%15s", w);
    EXPECT_EQ(n, 123);
    EXPECT_EQ(c, 'x');
    EXPECT_FLOAT_EQ(x, 4.5f);
    EXPECT_STREQ(w, "word");
    EXPECT_EQ(s.eof(), 1);
}

} // namespace

// The writer's method dispatcher reaches the LZW, Huffman and MW encoders,
// and what it writes decodes back through the program's decoders.
#include <gtest/gtest.h>

#include "decompress/codec_support.h"
#include "decompress/hmpdeh1.h"
#include "decompress/hmplzw.h"
#include "decompress/hmpmw.h"
#include "encode.h"

namespace {

template <class Decoder>
std::string viaDispatcher(int method, const hmpw::Bytes& data) {
    hmpw::Bytes z;
    std::string err;
    EXPECT_TRUE(hmpw::encodeFork(method, data, {}, z, err)) << err;
    return decodeFork<Decoder>(std::string(z.begin(), z.end()), static_cast<int32_t>(data.size()))
        .out;
}

TEST(EncodeFork, DictionaryAndHuffmanMethods) {
    const hmpw::Bytes data = testText(20000);
    const std::string expected(data.begin(), data.end());
    EXPECT_EQ(viaDispatcher<HmpLZWDecompress>(2, data), expected);
    EXPECT_EQ(viaDispatcher<HmpDecompressHuffman>(3, data), expected);
    EXPECT_EQ(viaDispatcher<HmpMWDecompress>(8, data), expected);
}

} // namespace

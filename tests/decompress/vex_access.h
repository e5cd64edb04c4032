// Test access to the method-13 decoder's tables and set-up, and a decoder
// bound to a fork of given bytes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "decompress/ispumain.h"
#include "support/bitpack.h"
#include "support/run.h"

struct VexDecompressTestAccess {
    using D = VexDecompress;
    static DehufEntry* lit1(D& d) { return d.litTable1; }
    static DehufEntry* pre(D& d) { return d.preTable; }
    static TreeNode* nodes(D& d) { return d.treeNodes; }
    static SortabEntry* sortab(D& d) { return d.sortab; }
    static void initTree(D& d) { d.init_minitree(); }
    static void buildPreCode(D& d) { d.unisp_init(); }
    static uint32_t reverse(uint32_t v) { return D::reversebits(v); }
    static void sort(SortabEntry* list, int count) { D::sortab_qsort(list, count); }
    static bool populate(D& d, DehufEntry* t, uint32_t code, int length, uint16_t symbol) {
        return d.populate_harray(t, code, length, symbol);
    }
    // Builds `t` from lengths in symbol order.
    static bool fromLengths(D& d, DehufEntry* t, const std::vector<int>& lengths) {
        for (size_t i = 0; i < lengths.size(); ++i)
            d.sortab[i] = SortabEntry{static_cast<int8_t>(lengths[i]), static_cast<uint16_t>(i)};
        return d.lenarray_to_dehufftab(t, static_cast<int>(lengths.size()), d.sortab);
    }
    static bool readLengths(D& d, DehufEntry* t, int count) { return d.make_dehuff(t, count); }
    // Every symbol through the careful loop, as a plain path to compare with.
    static void carefulOnly(D& d, bool on) { d.carefulOnly = on; }
    // The fast loop as built for any processor.
    static void plainFastLoop(D& d, bool on) { d.plainFastLoop = on; }
    // The ring carried to the next fork, in position order.
    static std::string ring(D& d) {
        return std::string(reinterpret_cast<const char*>(static_cast<const uint8_t*>(d.window)),
                           D::kRing);
    }
};

// A decoder over a fork whose compressed bytes are `bytes`, the archive file
// and the output file open as fork extraction leaves them.
class VexOver {
public:
    explicit VexOver(const std::string& bytes, int32_t expanded = 0) {
        writeFileBytes(dir_ / "fork.bin", bytes);
        in_ = std::make_unique<File>((dir_ / "fork.bin").c_str());
        in_->open(fmRead);
        out_ = std::make_unique<ExtFile>((dir_ / "out.bin").c_str());
        out_->open(fmCreate);
        d_ = std::make_unique<VexDecompress>(in_.get(), out_.get(),
                                             static_cast<int32_t>(bytes.size()), expanded);
    }
    ~VexOver() {
        d_.reset();
        out_->close();
        in_->close();
    }
    VexDecompress& operator*() { return *d_; }
    VexDecompress* operator->() { return d_.get(); }

private:
    TempDir dir_;
    std::unique_ptr<File> in_;
    std::unique_ptr<ExtFile> out_;
    std::unique_ptr<VexDecompress> d_;
};

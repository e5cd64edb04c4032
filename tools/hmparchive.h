// The archive builder of the test-archive writer.
//
// Contract: buildArchive turns a model (folders and files at any depth, both
// forks, Mac metadata, sequential or linked chaining, bytes before and after
// the archive) into the bytes of a Hamper archive laid out exactly as the
// format says, so that any independent reader reads it. Every field the
// builder would compute can be overridden, and any header's CRC damaged, so
// tests can make the malformed archives a reader must survive. The builder
// keeps its own stack: a model nested a hundred thousand folders deep builds
// (and is destroyed) without deep C++ recursion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encode.h"

namespace hmpw {

// A Mac date (seconds since 1904-01-01 00:00, wall clock) from calendar fields.
uint32_t macDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

struct Fork {
    Bytes content;  // the expanded bytes
    int method = 0; // the method that encodes content
    EncodeOptions options;

    // For damaged or unusual archives. Each replaces what the builder would
    // otherwise write.
    std::optional<Bytes> stored;       // the fork's bytes as stored (no encoding)
    std::optional<uint8_t> methodByte; // the whole method byte, high nibble included
    std::optional<uint32_t> length;    // the expanded-length field
    std::optional<uint32_t> packed;    // the compressed-length field
    std::optional<uint16_t> crc;       // the fork-CRC field
};

struct Entry {
    enum class Kind { File, Folder, Raw };

    Kind kind = Kind::File;
    std::string name;          // Mac name bytes (at most 63; 51 in a linked archive)
    std::string type = "BINA"; // four bytes
    std::string creator = "????";
    uint16_t finderFlags = 0;
    uint32_t createDate = 0;
    uint32_t modifyDate = 0;
    Fork data;
    Fork rsrc;
    std::vector<Entry> children; // folders only
    Bytes raw;                   // Kind::Raw: bytes put into the entry stream as they are

    // Oddities and damage.
    bool badHeaderCRC = false;           // store a header CRC that does not match
    std::optional<uint8_t> nameLength;   // the length byte as stored
    std::optional<uint8_t> marker;       // folder: the dataMethod byte of its start header
    std::optional<uint8_t> endMarker;    // folder: the dataMethod byte of its end header
    bool noEnd = false;                  // folder: write no end header
    std::optional<uint32_t> nextOffset;  // linked archives: the next-entry link
    std::optional<uint32_t> childOffset; // linked archives, folders: the first-child link

    Entry() = default;
    Entry(const Entry&) = default;
    Entry(Entry&&) noexcept = default;
    Entry& operator=(const Entry&) = default;
    Entry& operator=(Entry&&) noexcept = default;
    ~Entry(); // dismantles deep subtrees without recursion
};

struct Archive {
    int version = 1; // 1 or less: sequential; above 1: linked
    Bytes prefix;    // bytes before the archive (a MacBinary header, say)
    Bytes trailer;   // bytes after the archive's extent
    std::vector<Entry> entries;

    std::optional<uint32_t> archiveLength;    // the header's length field
    std::optional<uint32_t> firstEntryOffset; // the header's first-entry field (default 22)
};

// Convenience constructors for tests.
Entry makeFile(const std::string& name, const std::string& data, const std::string& type = "BINA",
               const std::string& creator = "????");
Entry makeFolder(const std::string& name, std::vector<Entry> children = {});
Bytes toBytes(const std::string& s);
// `inner` inside `depth` folders of the given name, one in the other.
Entry nestInFolders(Entry inner, int depth, const std::string& name = "f");

// Builds the archive. Returns false, with a message in `err`, when the model
// cannot be written (a fork whose method has no encoder, a name too long, a
// type that is not four bytes); `methodRefused`, when given, then says whether
// a missing encoder was the reason.
bool buildArchive(const Archive& archive, Bytes& out, std::string& err,
                  bool* methodRefused = nullptr);

// Writes bytes to a file; false on failure.
bool writeBytes(const std::string& path, const Bytes& bytes);

} // namespace hmpw

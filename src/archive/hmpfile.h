// The archive object: the open archive file itself. Construction finds the
// archive inside its file and reads the whole catalogue; the operations list,
// test and extract it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/settings.h"
#include "decompress/hmpdec.h"
#include "mac/hmpfmt.h"

class HmpFile;
class HmpFolder;

enum forkType { dataFork = 0, rsrcFork = 1 };

// The archive offset and a copy of the archive header, set by the search
// before the catalogue is read.
extern uint32_t gHmpHdrOff;
extern ArchiveHdr gHmpHdr;

class HamperFile : public ExtFile {
public:
    // Opens the archive `name` and reads its catalogue. Messages name the
    // archive as given here and the program as `programName`.
    explicit HamperFile(const char* name, const char* programName = "");
    // Finds the archive and stands at its first entry, but leaves the
    // catalogue to the caller (root stays null): for a reader of its own.
    struct SearchOnly {};
    HamperFile(const char* name, SearchOnly, const char* programName = "");
    HamperFile();
    ~HamperFile();
    Class* iam() override;

    void list(int16_t verbose);
    void checkIntegrity(HmpFolder* folder);
    void extract(ArchiveSettings* settings, HmpFolder* folder);
    int16_t folderSize(HmpFolder* folder, int32_t& expanded, int32_t& compressed);

    int16_t topCount = 0;
    HmpFolder* root = nullptr;
    ArchiveHdr archiveHdr{};
    // The one method-13 decompressor (a VexDecompress), made on first use and
    // kept for the archive's later method-13 forks by the fork pipeline
    // (archive/forkpipe.h), which alone uses it.
    std::unique_ptr<HmpDecompress> vexDecompressor;
    // The settings of the operation running; set by extract.
    ArchiveSettings* settings = nullptr;
    // The archive's name as the messages give it, and the program's.
    std::string shownName;
    std::string programName;

private:
    friend struct HamperFileTestAccess;

    void readFile(const char* name);
    int64_t nextSignature(int32_t p);
    void openFile(const char* name);
    bool readCatalogue_ = true;

    // Indents are not cut to 16 bits: nesting may go deeper than that.
    void listFolder(HmpFolder* folder, int16_t verbose, int32_t indent);
    void listFile(HmpFile* file, int16_t verbose, int32_t indent);
    void listFolderLine(HmpFolder* folder, int16_t verbose, int32_t indent);

    void markTree(HmpFolder* folder, int16_t mark);
    void markNeededFiles(ArchiveSettings* settings, HmpFolder* folder);
    int16_t qMarkFolder(const char* parentPath, const char* name, ArchiveSettings* settings);
    int16_t matchFile(const char* parentPath, const char* name, ArchiveSettings* settings);
    int16_t matchFolder(const char* subject, const char* pattern);
    void cvtSlashes(const char* pattern, std::string& converted);
    int16_t matchString(const char* subject, const char* pattern);
    void extractAsNeeded(ArchiveSettings* settings, HmpFolder* folder);

    void CreateOutputFileName(const char* dosName, const char* directory, std::string& path);
    void setFileExt(HmpfileHdr* header, std::string& path);
    ExtFile* CreateOutputFile(HmpFile* file, const char* path);

    int16_t qDecompress(HmpFile* file, std::string& path);
    int16_t qInteractive(HmpFile* file, std::string& path);
    int16_t queryMacBinary(HmpFile* file);
    int16_t checkForDiskSpace(HmpFile* file, const char* path, int16_t macBinary);

    int16_t decompress(HmpFile* file, const char* path);
    int16_t decompressFORK(HmpFile* file, ExtFile* output, forkType fork, uint16_t crc);
};
extern Class* HamperFileCls;

// The first place in the haystack where the needle's bytes occur wholly
// inside it, or null.
const uint8_t* memmem(const uint8_t* haystack, int16_t haystackLength, const uint8_t* needle,
                      int16_t needleLength);
// Clears bit 7 of every byte and raises a result below 0x20 by 0x20, in place.
void stripToASC(char* text);

// Output files (hmpname.cpp). An output file is written under a temporary
// name and placed under its own only when complete and checked.
// The line for a file not written because something stands at its name.
void reportExistingFile(const char* fileName);
// Removes the output file in the making, if any; a removal that fails is
// said, with the name of what is left. Also run when the program ends.
void discardUnfinishedOutput();

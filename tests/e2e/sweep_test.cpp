// Damage sweeps: a small archive cut at every byte offset, and with every byte
// flipped, run through -l, -lv, -t and extraction. Every run must end by
// exiting 0 or 1 (never a signal, never a hang) with nothing but the system's
// own messages; a failed fork leaves no output behind, and nothing is written
// outside the directory the run works in.

// g++ 12 with the sanitizers warns, falsely, inside <regex>'s std::function.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hmparchive.h"
#include "support/run.h"

namespace {

using hmpw::Entry;

enum class Mode { List, VerboseList, Test, Extract };
const Mode kModes[] = {Mode::List, Mode::VerboseList, Mode::Test, Mode::Extract};

const char* modeName(Mode m) {
    switch (m) {
    case Mode::List:
        return "-l";
    case Mode::VerboseList:
        return "-lv";
    case Mode::Test:
        return "-t";
    case Mode::Extract:
        return "extract";
    }
    return "?";
}

Entry fileWith(const std::string& name, const std::string& data, int method,
               const std::string& type = "BINA") {
    Entry e = hmpw::makeFile(name, data, type);
    e.data.method = method;
    return e;
}

// One fork per method, a folder, both output forms: the least that takes
// every decoder through the damage. The linked layout gets a smaller tree,
// enough to cut its links at every place.
hmpw::Bytes sweepArchive(int version) {
    const std::string text = "one line\rtwo lines\rthree lines, three\r";
    hmpw::Archive a;
    a.version = version;
    if (version > 1) {
        a.entries = {hmpw::makeFolder("Docs", {fileWith("Read Me", text, 1, "TEXT")}),
                     fileWith("w", text, 2)};
    } else {
        // MacBinary by kind: the data fork and the resource fork are written.
        Entry app = fileWith("App", text, 13, "appe");
        app.rsrc.content = hmpw::toBytes("resource resource");
        app.rsrc.method = 5;
        a.entries = {hmpw::makeFolder("Docs", {fileWith("Read Me", text, 1, "TEXT")}),
                     fileWith("s", text, 0),
                     fileWith("w", text, 2),
                     fileWith("h", text, 3),
                     fileWith("m", text, 8),
                     app};
    }
    hmpw::Bytes out;
    std::string err;
    EXPECT_TRUE(hmpw::buildArchive(a, out, err)) << err;
    return out;
}

// How a run may end with exit code 1: one fatal message as the last output.
// `alone` messages come before any output of the mode.
struct Ending {
    std::regex re;
    bool alone;
};

const std::vector<Ending>& fatalEndings() {
    static const std::vector<Ending> endings = {
        {std::regex("\nThe integrity of the archive \".*\" could not be verified\\.\n"
                    "Dehamper what you can and use the file with caution\\.\n$"),
         true},
        {std::regex("\nA read error occurred while reading from .*\\.\ndehamper could not "
                    "continue\\.\n$"),
         true},
        {std::regex("File \".*\" isn't a Hamper archive! dehamper could not continue\\.\n$"), true},
        {std::regex("\nFatal Error occured in file\\((Decompress [0-3]|Vex30Main)\\) at "
                    "line\\([0-9]+\\)\n$"),
         false},
        {std::regex("bad seek in archive\n$"), false},
        {std::regex("\nThere isn't enough disk space to decompress .*\\.\ndehamper could not "
                    "continue\\.\n$"),
         false},
        {std::regex("\nUnable to create file .*, dehamper could not continue\\.\n$"), false},
    };
    return endings;
}

// The lines extraction prints for files and folders.
const std::vector<std::regex>& extractionLines() {
    static const std::vector<std::regex> lines = {
        std::regex("Dehampering \".*\" to .*"),
        std::regex("Dehampering Folder \".*\" to Directory .*"),
        std::regex("CRC compare failed on .*, Dehamper could not continue\\."),
        std::regex("Error, can't decompress using this type of compression\\([0-9]+\\)\\."),
        std::regex("Compression method .* is not supported\\. The file \".*\" was skipped\\."),
        std::regex("Encrypted or optimized file \".*\" skipped\\."),
        std::regex("File \".*\" already exists and will be skipped\\. \\(see -r option\\)"),
        std::regex("Unable to create directory for .*, file skipped\\."),
        std::regex(
            "\tHamperFile::extractAsNeeded\\(\\) Warning! Unable to DOSMakeDirs\\(\".*\"\\);"),
        std::regex("The name \".*\" gives no usable DOS name, file skipped\\."),
    };
    return lines;
}

const std::regex kEmpty("\".*\" is an empty Hamper archive\\. There is nothing to Dehamper\\.\n");

std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        lines.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Where runs keep their files: a memory file system where there is one, as
// thousands of runs each make and remove a small tree.
std::string runBase() {
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                         : std::filesystem::temp_directory_path().string();
}

std::string upper(std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return s;
}

// Runs one damaged archive in one mode in a directory of its own; returns a
// description of what went wrong, or an empty text.
std::string runOne(const hmpw::Bytes& archive, Mode mode) {
    TempDir dir(runBase());
    const std::string archivePath = dir / "a.hmp";
    if (!hmpw::writeBytes(archivePath, archive)) return "cannot write the archive";
    const std::string work = dir / "work";
    std::filesystem::create_directory(work);
    std::vector<std::string> args;
    if (mode != Mode::Extract) args.push_back(modeName(mode));
    args.push_back(archivePath);
    RunOptions o;
    o.cwd = work;
    o.closeStdin = true;
    o.timeoutSeconds = 20;
    const RunResult r = runProgram(dehamperPath(), args, o);
    if (r.timedOut) return "did not end";
    if (r.signal) return "ended by signal " + std::to_string(r.signal);
    if (r.exitCode != 0 && r.exitCode != 1) return "exit code " + std::to_string(r.exitCode);
    if (!r.err.empty()) return "wrote to standard error: " + r.err;

    std::string body = r.out;
    if (r.exitCode == 1) {
        bool matched = false;
        for (const Ending& e : fatalEndings()) {
            std::smatch m;
            if (!std::regex_search(body, m, e.re)) continue;
            if (e.alone && m.position(0) != 0) return "output before a catalogue failure";
            body.resize(static_cast<size_t>(m.position(0)));
            matched = true;
            break;
        }
        if (!matched) return "exit 1 without a fatal message";
    } else if (std::regex_match(body, kEmpty)) {
        body.clear();
    }

    const std::vector<std::string> lines = splitLines(body);
    if (mode == Mode::Test) {
        static const std::regex verdict(
            "The integrity of the archive \".*\" was verified successfully\\.\n");
        if (r.exitCode == 0 && !body.empty() && !std::regex_match(body, verdict))
            return "unexpected test output";
        if (r.exitCode == 1 && !body.empty()) return "test output before the failure";
    } else if (mode == Mode::Extract) {
        for (const std::string& line : lines) {
            bool known = false;
            for (const std::regex& re : extractionLines())
                known = known || std::regex_match(line, re);
            if (!known) return "unknown line: " + line;
        }
        // A failed fork's output is deleted.
        std::vector<std::string> left;
        for (const std::string& f : listFilesRecursive(work)) left.push_back(upper(f));
        static const std::regex failed(
            "CRC compare failed on (.*), Dehamper could not continue\\.");
        for (const std::string& line : lines) {
            std::smatch m;
            if (!std::regex_match(line, m, failed)) continue;
            std::string name = m[1].str();
            name = name.substr(name.rfind('\\') + 1);
            for (const std::string& f : left) {
                const std::string base = f.substr(f.rfind('/') + 1);
                if (base == upper(name)) return "failed output left behind: " + f;
            }
        }
    } else if (!body.empty() && body.rfind("Name ", 0) != 0) {
        return "listing without its header";
    }
    // Nothing outside the working directory besides the archive itself.
    for (const std::string& f : listFilesRecursive(dir.path()))
        if (f != "a.hmp" && f.rfind("work/", 0) != 0) return "wrote outside: " + f;
    return "";
}

// Runs every variant in every mode, several at a time, and reports the
// failures (the first few in full).
void sweep(const std::vector<std::pair<std::string, hmpw::Bytes>>& variants) {
    struct Job {
        size_t variant;
        Mode mode;
    };
    std::vector<Job> jobs;
    for (size_t i = 0; i < variants.size(); ++i)
        for (Mode m : kModes) jobs.push_back({i, m});
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::vector<std::string> failures;
    auto worker = [&] {
        for (size_t j; (j = next++) < jobs.size();) {
            const std::string why = runOne(variants[jobs[j].variant].second, jobs[j].mode);
            if (why.empty()) continue;
            std::lock_guard<std::mutex> g(lock);
            failures.push_back(variants[jobs[j].variant].first + " " + modeName(jobs[j].mode) +
                               ": " + why);
        }
    };
    const unsigned n = std::max(2u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < n; ++i) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    std::sort(failures.begin(), failures.end());
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << jobs.size() << " runs failed";
    for (size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
}

TEST(DamageSweep, ArchiveCutAtEveryOffset) {
    for (int version : {1, 2}) {
        const hmpw::Bytes whole = sweepArchive(version);
        ASSERT_FALSE(whole.empty());
        std::vector<std::pair<std::string, hmpw::Bytes>> variants;
        for (size_t cut = 0; cut < whole.size(); ++cut)
            variants.emplace_back("version " + std::to_string(version) + " cut at " +
                                      std::to_string(cut),
                                  hmpw::Bytes(whole.begin(), whole.begin() + cut));
        sweep(variants);
    }
}

TEST(DamageSweep, EveryByteFlipped) {
    const hmpw::Bytes whole = sweepArchive(1);
    std::vector<std::pair<std::string, hmpw::Bytes>> variants;
    for (size_t at = 0; at < whole.size(); ++at) {
        hmpw::Bytes damaged = whole;
        damaged[at] ^= 0xFF;
        variants.emplace_back("byte " + std::to_string(at) + " flipped", damaged);
    }
    sweep(variants);
}

} // namespace

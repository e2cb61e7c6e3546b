// Resident disc packs: descriptions refused, files read whole from the effective disc and stored once,
// the stock check, the cache key, the pack file written, loaded again, refused when damaged in any of the
// ways a reader must catch, and pruned; the queries, the guest-memory digest, the event ring and the
// drive-feeding calls' own refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "devices/dma.h"
#include "mod_counter_total.h"
#include "mods/mod_runtime.h"
#include "mods/resident_pack.h"
#include "psx_cpu.h"
#include "psx_memory_map.h"
#include "psx_mod_plugin.h"
#include "support/cdrom_machine.h"
#include "support/disc_fixture.h"
#include "support/fixtures.h"
#include "support/machine.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;
using namespace KivrelV4;

// Steps of 13 modulo 256 visit all 256 byte values before repeating, so the sequence has a period
// of 256 bytes and the seed sets where it starts. Seed 1 gives 1, 14, 27 and so on. All full
// sectors of one pattern therefore hold the same bytes, and a test that must tell sectors apart
// has to compare positions instead.
std::vector<u8> pattern(size_t n, u8 seed)
{
    std::vector<u8> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<u8>(seed + i * 13);
    return v;
}

// Gives the digest in the form a file spec's stock_sha256 takes: 32 bytes written as 64 hex
// digits.
std::string sha_hex(const std::vector<u8>& bytes)
{
    u8 d[32];
    psx_sha256_compute(bytes.data(), bytes.size(), d);
    return psx_digest_hex(d, 32);
}

// The file padded with zeros to whole sectors, as the listed disc holds it.
std::vector<u8> sectors_of(std::vector<u8> bytes)
{
    // Rounds up with integer division: 3000 bytes give (3000 + 2047) / 2048 = 2 sectors, so 4096
    // bytes. A length that is already a multiple of 2048, zero included, stays as it is.
    bytes.resize((bytes.size() + 2047) / 2048 * 2048, 0);
    return bytes;
}

// Reads the status JSON for all records of the process. A refusal by the writer becomes a visible
// placeholder, so a failing comparison prints something readable.
std::string status()
{
    std::vector<char> text(1 << 16);
    return psx_resident_status_json(text.data(), static_cast<u32>(text.size())) ? text.data() : "(too long)";
}

// The status object of one (title, format), from its opening brace to its closing one.
std::string status_of(const std::string& title)
{
    // Cuts at the first closing brace after the title, which works as long as a status object has
    // no nested braces. A title with no record gives an empty string, so searches in it fail and
    // print nothing.
    const std::string all = status();
    const size_t at = all.find("{\"title\":\"" + title + "\"");
    return at == std::string::npos ? "" : all.substr(at, all.find('}', at) - at + 1);
}

// Shared by a test and derive_one through the spec's derive_user pointer: the test sets the flags
// that choose a failure, the callback counts its calls. It must outlive the prepare calls that use
// it.
struct DeriveLog {
    int calls = 0;
    bool fail = false;
    bool other_file = false;
    bool huge = false;
};

// A derive callback that emits one small blob for the file it is given, or fails in the way the
// log asks for. Its return value is the sink's own, so a refused emit also ends the preparation.
int derive_one(PSXResidentSink* sink, u32 file, const u8* bytes, u32 length, int stock, void* user)
{
    DeriveLog& log = *static_cast<DeriveLog*>(user);
    // Counted before any failure is returned, so that a failed call shows up in the count too.
    log.calls++;
    if (log.fail)
        return 0;
    // Claims 2 GiB plus one byte while holding a single real byte, so the sink has to refuse the
    // length before it reads the source.
    if (log.huge) {
        static const u8 one = 0;
        return psx_resident_emit(sink, file, 1, nullptr, &one, 0x80000001u);
    }
    // Four little-endian words: 1, 2, 3 and the stock flag. The third word starts at byte 8, which
    // is where a test looks for the 3.
    const u8 params[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, static_cast<u8>(stock), 0, 0, 0};
    // The file index in byte 3 keeps the blobs of files with identical contents distinct; without
    // it files 0 and 1 could share a derived blob and the expected blob counts would change. The
    // first two entries need a file that is not empty.
    const u8 summary[4] = {bytes[0], bytes[length - 1], static_cast<u8>(length >> 8), static_cast<u8>(file)};
    return psx_resident_emit(sink, log.other_file ? file + 1 : file, 7, params, summary, 4);
}

// Builds a small listed disc, points the process-wide mod state at it and fills in a valid spec. A
// test changes the spec or the state, calls psx_resident_prepare and reads the result through the
// pack, the counters, the status JSON or the cache folder.
class ResidentPack : public testing::Test {
protected:
    TempDir dir;
    ScopedEnv cache{"PSX_RESIDENT_CACHE", nullptr};
    std::map<std::string, disc_fixture::ListedPlace> places;
    std::vector<u8> level = pattern(3000, 1), other = pattern(5000, 9);
    std::vector<PSXResidentFileSpec> files;
    std::string level_sha, title;
    // Holds raw pointers into title, level_sha and files, so those members must stay put while it
    // is used. Elements of files may be edited in place, but growing the vector would leave
    // spec.files dangling.
    PSXResidentSpec spec{};
    static int s_serial;

    void SetUp() override
    {
        cache.set("PSX_RESIDENT_CACHE", dir.file("cache").c_str());
        disc_fixture::ListedTree tree;
        tree.directories = {"DATA"};
        // COPY.BIN repeats the bytes of LEVEL1.BIN so that sharing of stored blobs can be
        // observed.
        tree.files = {{"SYSTEM.CNF", pattern(100, 3)},
                      {"DATA/LEVEL1.BIN", level},
                      {"DATA/COPY.BIN", level},
                      {"DATA/OTHER.BIN", other}};
        // This state belongs to the process, not to the test. Preparation takes the disc path and
        // the plan's fingerprint from it, and an empty fingerprint turns caching off.
        RuntimeMods& m = mod_runtime_state();
        m.disc_path = dir.write("files.iso", disc_fixture::build_listed_iso(tree, &places));
        m.plan = ModResolution{};
        m.plan.fingerprint = "plan-1";
        m.ready = true;
        // The digest covers the padded file, 4096 bytes here, and not the 3000 bytes of the file
        // itself. A digest of the unpadded bytes would make the file count as modified.
        level_sha = sha_hex(sectors_of(level));
        // File 0 carries a stock size and digest; files 1 and 2 carry no digest and so count as
        // modified. The lower-case path of file 1 also shows that look-up on the disc ignores
        // case.
        files = {{"DATA/LEVEL1.BIN", 3000, 0, level_sha.c_str()},
                 {"data/copy.bin", 0, 0, nullptr},
                 {"DATA/OTHER.BIN", 0, 0, nullptr}};
        // Records live for the process: each test prepares under a title of its own.
        title = "Test" + std::to_string(++s_serial);
        spec.struct_size = sizeof spec;
        spec.title = title.c_str();
        spec.format = "lvl_v1.0";
        spec.files = files.data();
        spec.file_count = static_cast<u32>(files.size());
    }
    // Re-initialises the shared mod state with empty values, so the plan and disc path of one test
    // do not reach the next.
    void TearDown() override { mod_runtime_initialize({}, "", 0, {}, nullptr); }
    fs::path folder() const { return fs::path(dir.file("cache")) / title; }
    std::vector<fs::path> packs() const
    {
        // The error code form of the iterator yields an empty list when the folder does not exist,
        // instead of throwing. All entries are listed, temporary files included, and in no
        // particular order.
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec))
            out.push_back(e.path());
        return out;
    }
};
int ResidentPack::s_serial = 0;

// Starts from the valid spec and spoils one thing at a time, so a refusal can be traced to a
// single rule.
TEST_F(ResidentPack, AnInvalidDescriptionIsCountedAndChangesNoRecord)
{
    struct Case {
        const char* why;
        // A plain function pointer is enough because the lambdas capture nothing; they get the
        // copies to change as arguments.
        void (*spoil)(PSXResidentSpec&, std::vector<PSXResidentFileSpec>&);
    } cases[] = {
        {"a title with a version number", [](PSXResidentSpec& s, auto&) { s.title = "Game1.1"; }},
        {"a title with a slash", [](PSXResidentSpec& s, auto&) { s.title = "a/b"; }},
        {"a title with a colon", [](PSXResidentSpec& s, auto&) { s.title = "a:b"; }},
        {"a title with a backslash", [](PSXResidentSpec& s, auto&) { s.title = "a\\b"; }},
        {"an empty title", [](PSXResidentSpec& s, auto&) { s.title = ""; }},
        {"a format with a blank", [](PSXResidentSpec& s, auto&) { s.format = "lvl v1"; }},
        {"a format with a slash", [](PSXResidentSpec& s, auto&) { s.format = "../x"; }},
        {"a short record", [](PSXResidentSpec& s, auto&) { s.struct_size = 71; }},
        {"no files", [](PSXResidentSpec& s, auto&) { s.file_count = 0; }},
        {"strict 2", [](PSXResidentSpec& s, auto&) { s.strict = 2; }},
        {"an empty path", [](PSXResidentSpec&, auto& f) { f[1].path = ""; }},
        {"a 63-digit digest", [](PSXResidentSpec&, auto& f) { f[0].stock_sha256 = "0123"; }},
    };
    // Taken before the first bad spec and compared at the end: a refused description may neither
    // add a record nor alter an existing one.
    const std::string before = status();
    for (const Case& c : cases) {
        PSXResidentSpec s = spec;
        std::vector<PSXResidentFileSpec> f = files;
        // The copied spec still points at the fixture's files. It has to be redirected before
        // spoil runs, or the changes to the file list would never be seen by the call.
        s.files = f.data();
        c.spoil(s, f);
        // Counters run for the whole process, so the test compares with the value just before the
        // call and not with a fixed number.
        const u64 counted = mod_counter_total("resident.invalid_spec");
        EXPECT_EQ(psx_resident_prepare(&s), nullptr) << c.why;
        EXPECT_EQ(mod_counter_total("resident.invalid_spec"), counted + 1) << c.why;
    }
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
    EXPECT_EQ(status(), before);
}

// Follows one preparation from the disc to the stored blobs, the stock flags and the derived
// records, using three files of which two are identical.
TEST_F(ResidentPack, FilesAreWholeSectorsStoredOnceAndCheckedAgainstTheStockDisc)
{
    DeriveLog log;
    spec.derive = derive_one;
    spec.derive_user = &log;
    const PSXResidentPack* pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr) << status_of(title);
    ASSERT_EQ(psx_resident_file_count(pack), 3u);
    u32 size = 0, padded = 0;
    const u8* bytes = psx_resident_file(pack, 0, &size, &padded);
    EXPECT_EQ(size, 3000u);
    // 3000 bytes take two sectors, so 4096 bytes are stored while the reported size stays 3000.
    EXPECT_EQ(padded, 4096u);
    EXPECT_EQ(pack->blobs[pack->files[0].blob].length, 4096u);
    EXPECT_EQ(std::vector<u8>(bytes, bytes + 4096), sectors_of(level));
    EXPECT_EQ(psx_resident_file_lba(pack, 0), places.at("DATA/LEVEL1.BIN").lba);
    EXPECT_EQ(pack->files[1].blob, pack->files[0].blob) << "identical files share one blob";
    EXPECT_EQ(psx_resident_file_stock(pack, 0), 1u);
    EXPECT_EQ(psx_resident_file_stock(pack, 1), 0u) << "no digest: not known to be stock";
    EXPECT_EQ(psx_resident_modified_files(pack), 2u);
    // Blobs start on multiples of 16. The four-byte derived blobs test this: one that starts at
    // 4096 ends at 4100, and the next blob can start at 4112 at the earliest.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(pack->blobs[i].offset % 16, 0u);

    EXPECT_EQ(log.calls, 3);
    ASSERT_EQ(psx_resident_derived_count(pack), 3u);
    // Starts at 9, an index that no file has, so the check below proves that the call wrote it.
    u32 file = 9, kind = 0, length = 0;
    u8 params[16] = {};
    const u8* derived = psx_resident_derived(pack, 2, &file, &kind, params, &length);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(file, 2u);
    EXPECT_EQ(kind, 7u);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(derived[3], 2u);
    EXPECT_EQ(params[8], 3u);
    // Three records have indexes 0 to 2, so 3 is the first one out of range. The output pointers
    // that are null show that they are optional.
    EXPECT_EQ(psx_resident_derived(pack, 3, &file, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(file, 2u) << "outputs are left alone on failure";
    // Two blobs hold the contents of three files, and three more hold the derived data.
    EXPECT_EQ(pack->blobs.size(), 5u) << "files 0 and 1 share a blob; the three derived blobs differ in byte 3";
    const std::string s = status_of(title);
    EXPECT_NE(s.find("\"state\":\"prepared\",\"error\":\"\",\"path\":\""), std::string::npos) << s;
    EXPECT_NE(s.find(",\"files\":3,\"modified\":2,\"derived\":3,\"blobs\":5,\"bytes\":"), std::string::npos) << s;
}

// A stock file must match in both size and digest. By default a mismatch only marks the file as
// modified; with strict set it fails the whole preparation.
TEST_F(ResidentPack, AStockDigestOfAnotherSizeMarksTheFileModifiedAndStrictFails)
{
    files[0].stock_size = 2999;
    const PSXResidentPack* pack = psx_resident_prepare(&spec);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(psx_resident_file_stock(pack, 0), 0u) << "the right digest, but the size says it cannot be stock";

    spec.strict = 1;
    // Read after the first, successful preparation, so that the difference belongs to the strict
    // one alone.
    const u64 failed = mod_counter_total("resident.prepare_failed");
    EXPECT_EQ(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(mod_counter_total("resident.prepare_failed"), failed + 1);
    const std::string s = status_of(title);
    EXPECT_NE(s.find("\"state\":\"failed\",\"error\":\"DATA/LEVEL1.BIN: differs from the original disc\""),
              std::string::npos)
        << s;
    // A failed preparation reports zero for all its totals, although the same title was prepared
    // successfully just before.
    EXPECT_NE(s.find("\"files\":0,\"modified\":0,\"derived\":0,\"blobs\":0,\"bytes\":0"), std::string::npos) << s;

    // Files 1 and 2 have no digest and count as modified, yet strict accepts them: it objects to a
    // file that differs from the stock digest it was given, not to one without a digest.
    files[0].stock_size = 3000;
    EXPECT_NE(psx_resident_prepare(&spec), nullptr)
        << "strict passes when the stock file matches: " << status_of(title);
}

// Checks the reason recorded for three kinds of callback failure. Failures tied to a file start
// with its path; the size limit stands alone.
TEST_F(ResidentPack, DeriveFailuresFailThePreparationWithTheirReason)
{
    DeriveLog log;
    spec.derive = derive_one;
    spec.derive_user = &log;
    struct Case {
        bool fail, other_file, huge;
        const char* error;
    } cases[] = {
        {true, false, false, "DATA/LEVEL1.BIN: derive failed"},
        {false, true, false, "DATA/LEVEL1.BIN: derived blob names another file"},
        {false, false, true, "pack size limit"},
    };
    for (const Case& c : cases) {
        // Assigned in place, so spec.derive_user stays valid, and the call count starts from zero
        // for each case.
        log = {0, c.fail, c.other_file, c.huge};
        EXPECT_EQ(psx_resident_prepare(&spec), nullptr) << c.error;
        const std::string s = status_of(title);
        EXPECT_NE(s.find(std::string("\"state\":\"failed\",\"error\":\"") + c.error + "\""), std::string::npos) << s;
        EXPECT_EQ(log.calls, 1) << "the first failure ends the build: " << c.error;
    }
    EXPECT_TRUE(packs().empty()) << "a failed build writes no pack";
}

// Drives the sink directly, without a disc, to reach the size limit and the treatment of empty
// blobs.
TEST_F(ResidentPack, TheStoreNeverPassesTwoGigabytes)
{
    PSXResidentPack pack;
    // The 1 is the number of files the description has, so file index 0 is accepted and 1 is
    // refused.
    PSXResidentSink sink{&pack, {}, 1, {}};
    const u8 byte = 0;
    // 0x80000001 is one byte over 2 GiB. Only one byte exists behind the pointer, so the refusal
    // must come before any copying.
    EXPECT_EQ(psx_resident_emit(&sink, 0, 1, nullptr, &byte, 0x80000001u), 0);
    EXPECT_EQ(sink.error, "pack size limit");
    // A refused emit leaves the pack as it was, with neither store bytes nor a derived record
    // added.
    EXPECT_TRUE(pack.bytes.empty() && pack.derived.empty());
    EXPECT_EQ(psx_resident_emit(&sink, 1, 1, nullptr, &byte, 1), 0) << "file index past the description";
    EXPECT_EQ(psx_resident_emit(&sink, 0, 1, nullptr, nullptr, 1), 0) << "no bytes";
    EXPECT_EQ(psx_resident_emit(nullptr, 0, 1, nullptr, &byte, 1), 0);
    // A null source is accepted when the length is zero, and refused above with a length of 1.
    EXPECT_EQ(psx_resident_emit(&sink, 0, 1, nullptr, nullptr, 0), 1) << "an empty blob";
    EXPECT_EQ(psx_resident_emit(&sink, 0, 2, nullptr, &byte, 1), 1);
    // The empty blob and the one-byte blob after it both start at offset 0. The reader's overlap
    // check has to accept this pair, which the parse below confirms.
    EXPECT_EQ(pack.blobs[1].offset, 0u) << "the empty blob takes no bytes";
    const std::vector<u8> sector = pattern(2048, 5);
    // The reader gets a file count of 1 below, so the hand-made pack needs one file record: LBA
    // 16, one full sector, marked as stock.
    pack.files.push_back({16, 2048, 2048, 1, resident_add_blob(sink, sector.data(), 2048)});
    const u8 key[32] = {};
    // The head holds the header, the tables and their digest; the store follows directly, and
    // together they form a complete pack file.
    std::vector<u8> file = resident_pack_head(pack, key);
    file.insert(file.end(), pack.bytes.begin(), pack.bytes.end());
    PSXResidentPack read;
    EXPECT_TRUE(resident_pack_parse(file.data(), file.size(), 1, key, &read)) << "an empty blob shares no byte";
    EXPECT_EQ(read.derived.size(), 2u);
}

// Two specs with the same key use the same cached pack, so whatever changes a pack's file contents
// must change the key.
TEST_F(ResidentPack, OnlyThePlanTheFilesAndTheirDigestsMakeTheCacheKey)
{
    u8 base[32], other[32];
    resident_cache_key(spec, "plan-1", base);
    // Recomputes the key into the same buffer on each call and compares it with the key of the
    // unchanged spec and plan.
    auto differs = [&](const PSXResidentSpec& s, const std::string& plan) {
        resident_cache_key(s, plan, other);
        return std::memcmp(base, other, 32) != 0;
    };
    // Neither the number of packs to keep nor the callback enters the key, so a pack cached with
    // one callback is also found when another is set.
    PSXResidentSpec s = spec;
    s.keep = 9;
    DeriveLog log;
    s.derive = derive_one;
    s.derive_user = &log;
    EXPECT_FALSE(differs(s, "plan-1")) << "keep and derive";
    EXPECT_TRUE(differs(spec, "plan-2")) << "the plan";
    std::vector<PSXResidentFileSpec> f = files;
    s = spec;
    s.files = f.data();
    f[2].path = "DATA/OTHER2.BIN";
    EXPECT_TRUE(differs(s, "plan-1")) << "a path";
    f = files;
    f[1].stock_sha256 = level_sha.c_str();
    EXPECT_TRUE(differs(s, "plan-1")) << "a stock digest";
    s = spec;
    // The fixture leaves this limit at zero, so 1 MiB is a real change.
    s.max_file_bytes = 1u << 20;
    EXPECT_TRUE(differs(s, "plan-1")) << "the size limit";
}

// With an empty plan fingerprint the pack is still prepared and usable, but it has no path and not
// even the title's folder is created.
TEST_F(ResidentPack, WithoutAPlanNothingIsCached)
{
    mod_runtime_state().plan.fingerprint.clear();
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    const std::string s = status_of(title);
    EXPECT_NE(s.find("\"state\":\"prepared (uncached: no mod plan)\",\"error\":\"\",\"path\":\"\""), std::string::npos)
        << s;
    EXPECT_FALSE(fs::exists(folder()));
}

// Prepares the same spec three times: the first writes the pack, the second loads it, and the
// third finds it damaged and builds it again.
TEST_F(ResidentPack, ThePackFileIsLoadedAgainAndADamagedOneIsRebuilt)
{
    DeriveLog log;
    spec.derive = derive_one;
    spec.derive_user = &log;
    PSXResidentPack* first = psx_resident_prepare(&spec);
    ASSERT_NE(first, nullptr);
    // Copied because there is one record per title and format, and the next preparation may
    // replace what first points to.
    const std::vector<u8> first_store = first->bytes;
    ASSERT_EQ(packs().size(), 1u);
    const fs::path path = packs()[0];
    EXPECT_EQ(path.filename().string().rfind("lvl_v1.0-", 0), 0u);
    // Nine characters for the format and its dash, 32 for the part that tells packs apart, and
    // five for ".pack": 46 in all.
    EXPECT_EQ(path.filename().string().size(), 9u + 32 + 5);
    EXPECT_NE(status_of(title).find("\"path\":\"" + path.string() + "\""), std::string::npos) << status_of(title);
    struct stat st;
    ASSERT_EQ(stat(folder().c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the cache folder is the user's alone";

    log.calls = 0;
    const u64 verified = mod_counter_total("resident.verified");
    const PSXResidentPack* again = psx_resident_prepare(&spec);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(log.calls, 0) << "a loaded pack is not derived again";
    EXPECT_EQ(mod_counter_total("resident.verified"), verified + 1);
    EXPECT_NE(status_of(title).find("\"state\":\"verified\""), std::string::npos) << status_of(title);
    EXPECT_EQ(again->bytes, first_store);
    const std::string all = status();
    // The first and the last occurrence are at the same position, so the title appears exactly
    // once.
    EXPECT_EQ(all.find("\"title\":\"" + title + "\""), all.rfind("\"title\":\"" + title + "\""))
        << "one record for the title and format: " << all;
    // The callback did not run this time, so these values come from the pack file and show that
    // the derived records, stock flags and LBAs survive the round trip.
    EXPECT_EQ(psx_resident_derived_count(again), 3u);
    EXPECT_EQ(psx_resident_modified_files(again), 2u);
    EXPECT_EQ(psx_resident_file_lba(again, 2), places.at("DATA/OTHER.BIN").lba);

    const u64 size = fs::file_size(path);
    // One missing byte is enough: the reader must notice that the length does not match and fall
    // back to the disc, which runs the callback for the three files again.
    fs::resize_file(path, size - 1);
    const u64 rejected = mod_counter_total("resident.cache_rejected");
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(mod_counter_total("resident.cache_rejected"), rejected + 1);
    EXPECT_EQ(log.calls, 3) << "rebuilt";
    EXPECT_NE(status_of(title).find("\"state\":\"prepared\""), std::string::npos) << status_of(title);
    EXPECT_EQ(fs::file_size(path), size) << "the rebuilt pack replaced the damaged one";
    EXPECT_EQ(packs().size(), 1u) << "no temporary file is left";
}

// A cache failure must not cost the caller the pack. Covers a folder that cannot be created and an
// environment that names no place for one.
TEST_F(ResidentPack, ACacheThatCannotBeWrittenLeavesThePackInMemory)
{
    fs::create_directories(dir.file("cache"));
    // A plain file in the folder's place blocks the write even for the root user, which permission
    // bits would not.
    test_write_file(folder().string(), "a file where the folder should be");
    const u64 failed = mod_counter_total("resident.cache_write_failed");
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(mod_counter_total("resident.cache_write_failed"), failed + 1);
    EXPECT_NE(status_of(title).find("\"state\":\"prepared (memory only: cannot write "), std::string::npos)
        << status_of(title);

    // With all three variables unset there is no directory left to choose, and the reported path
    // is empty.
    ScopedEnv none("PSX_RESIDENT_CACHE", nullptr);
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_NE(
        status_of(title).find("\"state\":\"prepared (memory only: no cache directory)\",\"error\":\"\",\"path\":\"\""),
        std::string::npos)
        << status_of(title);
}

// Pruning considers files that have both the format's prefix and the .pack ending, and orders them
// by modification time.
TEST_F(ResidentPack, PruningKeepsTheNewestOlderPacksOfTheFormat)
{
    fs::create_directories(folder());
    // A fixed time well ahead of a clock that reads less than 1800000000. The pack written by the
    // test is then the oldest by time, and it must survive all the same.
    const timeval now{1800000000, 0};
    for (int i = 0; i < 5; ++i) {
        const std::string name = (folder() / ("lvl_v1.0-old" + std::to_string(i) + ".pack")).string();
        test_write_file(name, "old");
        // One second apart, so that the order of age is certain: old0 is the oldest and old4 the
        // newest.
        const timeval times[2] = {{now.tv_sec + i, 0}, {now.tv_sec + i, 0}};
        ASSERT_EQ(utimes(name.c_str(), times), 0);
    }
    test_write_file((folder() / "other-old.pack").string(), "another format");
    test_write_file((folder() / "lvl_v1.0-notes.txt").string(), "not a pack");
    // Zero selects the default, which keeps three older packs: old2, old3 and old4 stay, old0 and
    // old1 go.
    spec.keep = 0;
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    std::vector<std::string> left;
    for (const fs::path& p : packs())
        left.push_back(p.filename().string());
    // Directory order is not defined, so the names are sorted. The current pack's name has to come
    // before "notes" for the checks below to find it at index 0.
    std::sort(left.begin(), left.end());
    // The current pack, three older ones, the notes and the pack of the other format make six.
    ASSERT_EQ(left.size(), 6u);
    EXPECT_EQ(left[0].rfind("lvl_v1.0-", 0), 0u);
    EXPECT_EQ(std::vector<std::string>(left.begin() + 1, left.end()),
              (std::vector<std::string>{"lvl_v1.0-notes.txt", "lvl_v1.0-old2.pack", "lvl_v1.0-old3.pack",
                                        "lvl_v1.0-old4.pack", "other-old.pack"}))
        << "the current pack is not counted: the three newest older ones stay";
}

// A pack file written for `file_count` files, changed by one step, then fed to the reader.
class PackFile : public ResidentPack {
public:
    std::vector<u8> file;
    u8 key[32] = {};
    DeriveLog log;  // the resident record's derive_user: the tests read the pack again through it
    void SetUp() override
    {
        // Must run first: it creates the disc and the spec that the lines below extend.
        ResidentPack::SetUp();
        spec.derive = derive_one;
        spec.derive_user = &log;
        const PSXResidentPack* pack = psx_resident_prepare(&spec);
        ASSERT_NE(pack, nullptr);
        // Uses the same spec and plan fingerprint as the preparation, so the key in this copy
        // equals the one that prepare looks for.
        resident_cache_key(spec, "plan-1", key);
        // Reassembles the pack file from the pack in memory, so that tests can damage a copy
        // without touching the one on disk.
        file = resident_pack_head(*pack, key);
        file.insert(file.end(), pack->bytes.begin(), pack->bytes.end());
    }
    // The bytes between the 64-byte header and the table digest: 20 per file, 28 per derived
    // record and 48 per blob. Five blobs give 60 + 84 + 240 = 384. The blob count is read from the
    // file itself at offset 20, so resign() must not run after that count has been made huge.
    u64 tables() const { return 20 * 3 + 28 * 3 + 48 * psx_load_le32(file.data() + 20); }
    // Blob records come after the file and derived records: record 0 starts at 64 + 60 + 84 = 208
    // and record 3 at 352.
    u8* blob_record(u32 i) { return file.data() + 64 + 20 * 3 + 28 * 3 + 48 * i; }
    // The table digest made right again, so that only the rule under test can refuse the file.
    void resign()
    {
        // The digest covers the header and the tables and is stored right behind them. With five
        // blobs it covers 448 bytes and lies at 448 to 479, with the store starting at 480.
        u8 d[32];
        psx_sha256_compute(file.data(), 64 + tables(), d);
        std::memcpy(file.data() + 64 + tables(), d, 32);
    }
    bool reads(u32 files = 3) const
    {
        // A fresh pack for each attempt, so nothing parsed earlier can influence the result.
        PSXResidentPack out;
        return resident_pack_parse(file.data(), file.size(), files, key, &out);
    }
};

// Changes one field at a time in a valid file. Cases that touch the header or tables either leave
// the digest stale on purpose or call resign(), so that a later rule has to catch them.
TEST_F(PackFile, EveryCountOffsetAndDigestIsChecked)
{
    // The unchanged file must be accepted first, or the refusals below would prove nothing.
    ASSERT_TRUE(reads());
    EXPECT_FALSE(reads(2)) << "another file count";
    const std::vector<u8> good = file;
    struct Case {
        const char* why;
        void (*spoil)(PackFile&);
    } cases[] = {
        {"the last byte cut", [](PackFile& p) { p.file.pop_back(); }},
        {"a byte too many", [](PackFile& p) { p.file.push_back(0); }},
        {"only the header", [](PackFile& p) { p.file.resize(64); }},
        {"another magic", [](PackFile& p) { p.file[7] = '2'; }},
        {"version 2", [](PackFile& p) { p.file[8] = 2; }},
        {"another key", [](PackFile& p) { p.file[24] ^= 1; }},
        {"a table byte changed", [](PackFile& p) { p.file[64] ^= 1; }},
        {"a store byte changed", [](PackFile& p) { p.file.back() ^= 1; }},
        {"a store size one more",
         [](PackFile& p) {
             // The store size is at offset 56 of the header. One more than the truth no longer
             // agrees with the length of the file.
             psx_store_le32(p.file.data() + 56, psx_load_le32(p.file.data() + 56) + 1);
             p.resign();
         }},
        {"a huge derived count",
         [](PackFile& p) {
             // 0xFFFFFFFF records of 28 bytes need more than 32 bits to express; a product cut to
             // 32 bits would wrap, so the size has to be computed in a wider type.
             psx_store_le32(p.file.data() + 16, 0xFFFFFFFFu);
             p.resign();
         }},
        {"a huge blob count", [](PackFile& p) { psx_store_le32(p.file.data() + 20, 0x7FFFFFFFu); }},
        {"a blob past the store",
         [](PackFile& p) {
             // Sets the length of blob 3 to 65536, while the whole store holds little more than
             // 10,000 bytes.
             psx_store_le32(p.blob_record(3) + 8, 0x10000);
             p.resign();
         }},
        {"a blob offset past the store",
         [](PackFile& p) {
             // The offset is 64 bits wide. A 1 in its upper half adds 4 GiB, which a reader
             // looking at the lower half alone would miss.
             psx_store_le32(p.blob_record(3) + 4, 1);
             p.resign();
         }},
        {"an unaligned blob",
         [](PackFile& p) {
             // Adding 4 to a multiple of 16 breaks the alignment rule.
             psx_store_le32(p.blob_record(3), psx_load_le32(p.blob_record(3)) + 4);
             p.resign();
         }},
        {"two blob records over the same bytes",
         [](PackFile& p) {
             // The derived blobs of files 0 and 1 have four bytes each: both records then name the
             // first one's bytes and digest, which every other check accepts.
             std::memcpy(p.blob_record(2), p.blob_record(1), 48);
             p.resign();
         }},
        {"a file's blob index out of range",
         [](PackFile& p) {
             // The blob index is the last word of the 20-byte file record, and the file has only
             // five blobs.
             psx_store_le32(p.file.data() + 64 + 16, 99);
             p.resign();
         }},
        {"a padded size that is not the blob's",
         [](PackFile& p) {
             // The record would claim one sector while its blob holds 4096 bytes.
             psx_store_le32(p.file.data() + 64 + 8, 2048);
             p.resign();
         }},
        {"a size a whole sector below the padded size",
         [](PackFile& p) {
             // A 2048-byte file would pad to one sector, not two. With a padded size of 4096 the
             // valid sizes run from 2049 to 4096, and this case and the next sit just outside that
             // range.
             psx_store_le32(p.file.data() + 64 + 4, 2048);
             p.resign();
         }},
        {"a size above the padded size",
         [](PackFile& p) {
             psx_store_le32(p.file.data() + 64 + 4, 4097);
             p.resign();
         }},
        {"a derived record of another file",
         [](PackFile& p) {
             // Derived records start after the three file records, at 64 + 60, with the file index
             // first. Three files have indexes 0 to 2.
             psx_store_le32(p.file.data() + 64 + 60, 3);
             p.resign();
         }},
        {"a derived record's blob out of range",
         [](PackFile& p) {
             // The blob index is the last word of the 28-byte derived record.
             psx_store_le32(p.file.data() + 64 + 60 + 24, 99);
             p.resign();
         }},
    };
    for (const Case& c : cases) {
        // Restores the valid file, so that the damage of one case does not add up with the next.
        file = good;
        c.spoil(*this);
        EXPECT_FALSE(reads()) << c.why;
    }
}

TEST_F(PackFile, APackWhoseFileMovedOnTheDiscIsRebuilt)
{
    // The pack on disk says LEVEL1.BIN starts elsewhere: its records no longer describe this disc.
    psx_store_le32(file.data() + 64, psx_load_le32(file.data() + 64) + 1);
    resign();
    // The reader accepts the file because it is consistent in itself. Only a comparison with the
    // disc can show that the LBA is wrong, and prepare has to make it.
    ASSERT_TRUE(reads());
    std::vector<fs::path> written = packs();
    ASSERT_EQ(written.size(), 1u);
    // Written under the existing name, so the next preparation finds it as its cached pack.
    test_write_file(written[0].string(), std::string(file.begin(), file.end()));
    const u64 rejected = mod_counter_total("resident.cache_rejected");
    ASSERT_NE(psx_resident_prepare(&spec), nullptr);
    EXPECT_EQ(mod_counter_total("resident.cache_rejected"), rejected + 1);
    EXPECT_NE(status_of(title).find("\"state\":\"prepared\""), std::string::npos) << status_of(title);
}

// Takes the file count (offset 12) and the key (offset 24) from each seed itself, so the seeds
// parse without the spec they were made from.
TEST(ResidentPackSeeds, TheFuzzTargetStartsFromWholePacks)
{
    for (const char* name : {"one_file.pack", "shared_and_derived.pack"}) {
        const std::string text = test_read_file(test_fixture_path(std::string("fuzz/fuzz_resident_pack/") + name));
        const std::vector<u8> bytes(text.begin(), text.end());
        // 96 bytes are the header plus the table digest, the least that the reads below need.
        ASSERT_GE(bytes.size(), 96u) << name;
        PSXResidentPack pack;
        EXPECT_TRUE(
            resident_pack_parse(bytes.data(), bytes.size(), psx_load_le32(bytes.data() + 12), bytes.data() + 24, &pack))
            << name;
    }
}

// Builds a pack by hand with its files out of LBA order: file 0 at 500 and file 1 at 100, the
// latter 4000 bytes long and two sectors on the disc.
TEST(ResidentQueries, TheLbaIndexFindsTheSectorsOfEachFile)
{
    PSXResidentPack pack;
    PSXResidentSink sink{&pack, {}, 2, {}};
    const std::vector<u8> a = pattern(4096, 1), b = pattern(2048, 2);
    pack.files.push_back({500, 2048, 2048, 1, resident_add_blob(sink, b.data(), 2048)});
    pack.files.push_back({100, 4000, 4096, 0, resident_add_blob(sink, a.data(), 4096)});
    resident_index_pack(pack);
    // The index lists file numbers sorted by LBA, so file 1 at LBA 100 comes before file 0 at 500.
    EXPECT_EQ(pack.lba_index, (std::vector<u32>{1, 0}));
    // LBA 101 lies one sector into file 1, hence offset 2048. At LBA 102, just past its end, zero
    // bytes still succeed with offset 4096, while 2048 bytes do not fit. The largest LBA checks
    // that the arithmetic does not wrap round into a file.
    struct Case {
        u32 lba, bytes;
        int file;  // -1: null
        u32 offset;
    } cases[] = {
        {101, 2048, 1, 2048}, {100, 4096, 1, 0}, {102, 2048, -1, 0}, {102, 0, 1, 4096},      {99, 2048, -1, 0},
        {300, 2048, -1, 0},   {500, 2048, 0, 0}, {501, 1, -1, 0},    {0xFFFFFFFF, 1, -1, 0},
    };
    for (const Case& c : cases) {
        // A value no file index takes, so the test can see that a failed search leaves the output
        // alone.
        u32 file = 77;
        const u8* at = psx_resident_find_lba(&pack, c.lba, c.bytes, &file);
        if (c.file < 0) {
            EXPECT_EQ(at, nullptr) << c.lba;
            EXPECT_EQ(file, 77u) << c.lba;
            continue;
        }
        ASSERT_NE(at, nullptr) << c.lba;
        EXPECT_EQ(file, static_cast<u32>(c.file)) << c.lba;
        // Compares addresses, not contents: the pattern repeats every 256 bytes, so both sectors
        // of file 1 look the same.
        EXPECT_EQ(at, psx_resident_file(&pack, file, nullptr, nullptr) + c.offset) << c.lba;
    }
    EXPECT_EQ(psx_resident_find_lba(nullptr, 100, 1, nullptr), nullptr);
    EXPECT_EQ(psx_resident_file(&pack, 2, nullptr, nullptr), nullptr);
    EXPECT_EQ(psx_resident_file_lba(&pack, 2), 0u);
    EXPECT_EQ(psx_resident_file_count(nullptr), 0u);

    pack.files.push_back({100, 2048, 2048, 1, 0});
    // Has to run again after a file is added, since it rebuilds both the sorted index and the
    // count of modified files.
    resident_index_pack(pack);
    u32 file = 9;
    ASSERT_NE(psx_resident_find_lba(&pack, 100, 2048, &file), nullptr) << "two files at one LBA: either";
    EXPECT_TRUE(file == 1 || file == 2);
    // Only file 1 has a stock flag of 0.
    EXPECT_EQ(pack.modified, 1u);
}

// Hashes guest memory over several ranges as if it were one run of bytes. Range ends are
// exclusive, so 0x80001000 to 0x80001003 covers three bytes.
TEST(ResidentGuestRanges, TheDigestCoversTheRangesInOrder)
{
    TempDir dir;
    CPUState cpu{};
    test_machine_boot(&cpu, dir);
    const u8 bytes[6] = {'k', 'i', 'v', 'r', 'e', 'l'};
    // The six bytes are split over two separate places, so the digest matches only when both
    // ranges are read in the right order.
    std::memcpy(ram + 0x1000, bytes, 3);
    std::memcpy(ram + 0x2000, bytes + 3, 3);
    u8 d[32];
    psx_sha256_compute(bytes, 6, d);
    const std::string both = psx_digest_hex(d, 32);
    psx_sha256_compute(nullptr, 0, d);
    const std::string empty = psx_digest_hex(d, 32);
    const PSXResidentRange two[2] = {{0x80001000, 0x80001003}, {0x80002000, 0x80002003}};
    const PSXResidentRange swapped[2] = {two[1], two[0]};
    // Tested against the digest of no bytes, which it would match if a reversed range were taken
    // as empty.
    const PSXResidentRange backwards[1] = {{0x80001003, 0x80001000}};
    const PSXResidentRange nothing[2] = {{0x80001000, 0x80001000}, {5, 5}};
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, both.c_str()), 1);
    EXPECT_EQ(psx_resident_guest_ranges_match(swapped, 2, both.c_str()), 0);
    std::string upper = both;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, upper.c_str()), 0) << "lower case only";
    EXPECT_EQ(psx_resident_guest_ranges_match(backwards, 1, empty.c_str()), 0) << "an end below its start";
    EXPECT_EQ(psx_resident_guest_ranges_match(nothing, 2, empty.c_str()), 1) << "empty ranges: no bytes";
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 0, both.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 1, both.c_str()), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(two, 2, nullptr), 0);
}

// Records 8200 events, eight more than the ring holds, and checks what is left, the limits of the
// query and the handling of a buffer that is too small.
TEST(ResidentEvents, TheRingKeepsTheNewestAndTheJsonListsThemOldestFirst)
{
    // Room for 128 bytes per entry when all 8192 are listed.
    std::vector<char> text(1 << 20);
    ASSERT_EQ(psx_resident_events_json(text.data(), static_cast<u32>(text.size()), 0, ~0ull, 0), 1);
    const std::string empty = text.data();
    // The ring is shared by the process, so earlier tests may have added events. Sequence numbers
    // below are relative to this total.
    const u64 before = std::stoull(empty.substr(std::strlen("{\"total\":")));
    EXPECT_EQ(empty.substr(empty.find(",\"capacity\"")), ",\"capacity\":8192,\"entries\":[]}");

    EXPECT_EQ(psx_resident_record("", -1, 7, 0, 0), 0);
    // With the event above this makes 8200, numbered from before to before + 8199. The first eight
    // are overwritten, among them the one with the empty name. The served argument of 5 is
    // returned and listed as 1.
    for (u32 i = 1; i < 8200; ++i)
        EXPECT_EQ(psx_resident_record("cd_read", 2, i, 2048, 5), 1);
    ASSERT_EQ(psx_resident_events_json(text.data(), static_cast<u32>(text.size()), 0, ~0ull, 100000), 1);
    std::string all = text.data();
    EXPECT_EQ(all.rfind("{\"total\":" + std::to_string(before + 8200) + ",\"capacity\":8192,\"entries\":[", 0), 0u)
        << all.substr(0, 80);
    size_t entries = 0;
    for (size_t at = all.find("{\"seq\""); at != std::string::npos; at = all.find("{\"seq\"", at + 1))
        entries++;
    EXPECT_EQ(entries, 8192u);
    EXPECT_NE(all.find("[{\"seq\":" + std::to_string(before + 8) + ",\"frame\":"), std::string::npos)
        << "the oldest kept comes first";
    EXPECT_EQ(all.find("\"op\":\"?\""), std::string::npos) << "the empty op was overwritten";

    // A limit of 2 picks the newest two events, and still lists the older one first.
    ASSERT_EQ(psx_resident_events_json(text.data(), static_cast<u32>(text.size()), 0, ~0ull, 2), 1);
    const std::string newest = text.data();
    const std::string tail = "\"op\":\"cd_read\",\"file\":2,\"lba\":8199,\"bytes\":2048,\"served\":1}]}";
    EXPECT_NE(newest.find("[{\"seq\":" + std::to_string(before + 8198) + ","), std::string::npos) << newest;
    EXPECT_EQ(newest.substr(newest.size() - tail.size()), tail) << newest;
    EXPECT_EQ(psx_resident_events_json(text.data(), static_cast<u32>(text.size()), 1, 0, 10), 1);
    EXPECT_NE(std::string(text.data()).find("\"entries\":[]}"), std::string::npos) << "no frame in range";

    psx_resident_record(nullptr, -1, 1, 2, 0);
    ASSERT_EQ(psx_resident_events_json(text.data(), static_cast<u32>(text.size()), 0, ~0ull, 1), 1);
    EXPECT_NE(std::string(text.data()).find("\"op\":\"?\",\"file\":-1,\"lba\":1,\"bytes\":2,\"served\":0}"),
              std::string::npos)
        << text.data();

    // Passing the text's length without its terminator leaves the writer exactly one byte short.
    const size_t length = std::strlen(text.data());
    char small[64];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(psx_resident_events_json(small, static_cast<u32>(length), 0, ~0ull, 1), 0) << "no room for the NUL";
    EXPECT_EQ(small[0], 'x') << "the buffer is untouched";
}

// The drive in a double-speed ReadN at `lba`, as a plug-in's hook finds it.
class ResidentDrive : public CdromMachine {
protected:
    std::vector<u8> user;
    void start_read(i32 lba)
    {
        // The order matters: the disc must be present and the target set before the read command
        // starts from it.
        mount_fixture_cue();
        set_mode(0x80);
        setloc(lba);
        command(0x06);
        user = disc_fixture::iso_user_data();
    }
    // Widened before multiplying so that the product cannot wrap at 32 bits. LBA 40 starts at byte
    // 81,920.
    const u8* sectors(u32 lba) const { return user.data() + static_cast<size_t>(lba) * 2048; }
};

// Tries the refusals first on one running read, then a valid call. The final success also shows
// that the refused calls did not disturb the drive.
TEST_F(ResidentDrive, AReadIsServedWholeOnlyWhenTheDriveTakesIt)
{
    start_read(40);
    // A marker value in the target area shows whether a refused call wrote anything.
    std::fill(ram + 0x20000, ram + 0x20000 + 3 * 2048, 0xEE);
    struct Case {
        const char* why;
        u32 address;
        const u8* source;
        // 2,097,152 sectors of 2048 bytes are exactly 4 GiB, which would become zero in a 32-bit
        // byte count and pass for an empty request.
        u32 lba, count;
    } refused[] = {
        {"an address not a multiple of 4", 0x80020002, sectors(40), 40, 3},
        {"2,097,152 sectors", 0x80020000, sectors(40), 40, 2097152},
        {"no sectors", 0x80020000, sectors(40), 40, 0},
        {"no bytes", 0x80020000, nullptr, 40, 3},
        {"another LBA than the Setloc", 0x80020000, sectors(41), 41, 3},
        {"bytes that are not the disc's", 0x80020000, sectors(41), 40, 3},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(psx_mod_resident_cd_read(c.address, c.source, c.lba, c.count), 0) << c.why;
        // After a refusal the emulated drive must carry on, so that the guest still gets its data
        // the normal way.
        EXPECT_EQ(cdrom_data_read_active(), 1) << "the drive reads on: " << c.why;
        EXPECT_EQ(ram[0x20000], 0xEE) << c.why;
    }
    ASSERT_EQ(psx_mod_resident_cd_read(0x80020000, sectors(40), 40, 3), 1);
    EXPECT_EQ(std::vector<u8>(ram + 0x20000, ram + 0x20000 + 3 * 2048),
              std::vector<u8>(sectors(40), sectors(40) + 3 * 2048));
    EXPECT_EQ(cdrom_data_read_active(), 0) << "the read is complete";
    i32 lba = 0;
    u32 address = 0, length = 0;
    // The newest log entry is at index total - 1. Its address is the physical one, 0x20000,
    // without the 0x80000000 segment of the call.
    cd_dma_log_get_entry(cd_dma_log_get_total() - 1, &lba, &address, &length);
    EXPECT_EQ(lba, 40) << "logged as the drive's DMA of that LBA";
    EXPECT_EQ(address, 0x20000u);
    EXPECT_EQ(length, 3u * 2048);
}

TEST_F(ResidentDrive, BytesAtAnyAddressOfThePlugInsAreServed)
{
    start_read(40);
    // One spare byte in front makes the source address odd; unlike the guest address, it has no
    // alignment rule.
    std::vector<u8> shifted(2 * 2048 + 1);
    std::memcpy(shifted.data() + 1, sectors(40), 2 * 2048);
    ASSERT_EQ(psx_mod_resident_cd_read(0x80020000, shifted.data() + 1, 40, 2), 1);
    EXPECT_EQ(std::vector<u8>(ram + 0x20000, ram + 0x20000 + 2 * 2048), std::vector<u8>(sectors(40), sectors(42)));
}

// The refused calls come first and must leave the read position at 45, or the valid call at the
// end would fail.
TEST_F(ResidentDrive, OneSectorIsDeliveredAtTheReadPosition)
{
    start_read(45);
    EXPECT_EQ(psx_mod_resident_cd_sector(46, sectors(46)), 0) << "not the read position";
    EXPECT_EQ(psx_mod_resident_cd_sector(45, sectors(44)), 0) << "not the disc's bytes";
    EXPECT_EQ(psx_mod_resident_cd_sector(45, nullptr), 0);
    ASSERT_EQ(psx_mod_resident_cd_sector(45, sectors(45)), 1);
    // Type 1 is the drive's data-ready interrupt, which the guest expects for a sector it has
    // asked for.
    EXPECT_EQ(next_reply().type, 1) << "the sector is ready";
}

// The disc is mounted and the bytes and LBA are right, so the missing read command is the one
// reason for refusal.
TEST_F(ResidentDrive, NothingIsServedWithoutARead)
{
    mount_fixture_cue();
    const std::vector<u8> data = disc_fixture::iso_user_data();
    EXPECT_EQ(psx_mod_resident_cd_read(0x80020000, data.data() + 16 * 2048, 16, 1), 0);
    EXPECT_EQ(psx_mod_resident_cd_sector(16, data.data() + 16 * 2048), 0);
}

}  // namespace KV_TEST_FILE

// Folder-format packs: where the replacements are, which files become entries, the notes for the rest,
// and the "config.yaml" subset with its exact messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "hd_test_images.h"
#include "hd_textures/folder_pack.h"
#include "hd_textures/folder_pack_record.h"

namespace KV_TEST_FILE {

namespace fs = std::filesystem;

// Opens packs from folders built on disk and checks what the scan and config.yaml leave in the
// pack object. A test lays out its files first and then constructs an Opened, because opening is
// what reads the folder and the options; after rewriting config.yaml it opens another. Results are
// read partly through the public info and config calls and partly from the pack's own fields.
// Notes are joined in the order the problems were met, so the exact strings also check that order.
const std::string k_upload = "texupload-C16-0123456789ABCDEF-64x64-0-0-64x64";
// Has the same texture hash as k_upload, so the index checks tell the two apart by mode and by
// page or upload, not by hash.
const std::string k_page = "texpage-P8-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-128x64-P0-255";

// Does not assert, so a test can look at a root that fails: pack is then null and error holds the
// message. It owns the pack and must not be copied, or both copies would destroy it.
struct Opened {
    FolderTexturePack* pack = nullptr;
    std::string error;
    explicit Opened(const std::string& root)
    {
        char text[256] = "stale";
        if (!folder_texture_pack_create(root.c_str(), &pack, text, sizeof text))
            error = text;
    }
    ~Opened() { folder_texture_pack_destroy(pack); }
    // Asks for the info afresh at each call, so a tracking error set later shows up too. A null
    // text becomes an empty string.
    std::string notes()
    {
        FolderTexturePackInfo info;
        folder_texture_pack_get_info(pack, &info);
        return info.notes ? info.notes : "";
    }
};

// One byte is no real image, so the entries made from these files depend on names and not on
// decoding.
void touch(const std::string& path) { hd_test::write(path, {1}); }

TEST(FolderTexturePack, ARootNamedReplacementsIsTheReplacementsFolder)
{
    TempDir dir;
    touch(dir.file("pack/Replacements/" + k_upload + ".png"));
    hd_test::write_text(dir.file("pack/config.yaml"), "ReplacementScaleLinearFilter: on\n");
    for (const std::string& root : {dir.file("pack"), dir.file("pack/Replacements"), dir.file("pack/Replacements/")}) {
        // The pack folder is tried with the lower-case name; the other two rounds need the
        // upper-case one back, as there the folder itself is the root. By the last round that
        // rename has already been done.
        if (root == dir.file("pack"))
            fs::rename(dir.file("pack/Replacements"), dir.file("pack/replacements"));
        else if (fs::exists(dir.file("pack/replacements")))
            fs::rename(dir.file("pack/replacements"), dir.file("pack/Replacements"));
        Opened o(root);
        ASSERT_NE(o.pack, nullptr) << root << ": " << o.error;
        FolderTexturePackInfo info;
        folder_texture_pack_get_info(o.pack, &info);
        // A root that names the replacements folder, with or without a trailing slash, is moved up
        // to its parent, so dumps and config.yaml have the same place for all three.
        EXPECT_STREQ(info.root, dir.file("pack").c_str()) << root;
        EXPECT_EQ(info.replacements, 1u) << root;
        EXPECT_EQ(o.pack->dumps_dir, dir.file("pack/dumps"));
        EXPECT_EQ(folder_texture_pack_linear_filter(o.pack), 1) << "config.yaml is read beside the folder";
        EXPECT_FALSE(fs::exists(dir.file("pack/dumps"))) << "nothing is created on disk";
    }
}

TEST(FolderTexturePack, MissingRootsAreEmptyAndOtherRootsFail)
{
    TempDir dir;
    Opened missing(dir.file("nowhere"));
    ASSERT_NE(missing.pack, nullptr) << missing.error;
    FolderTexturePackInfo info;
    folder_texture_pack_get_info(missing.pack, &info);
    EXPECT_EQ(info.replacements, 0u);
    EXPECT_EQ(info.ignored, 0u);
    EXPECT_EQ(folder_texture_pack_revision(missing.pack), 1u);

    touch(dir.file("file"));
    EXPECT_EQ(Opened(dir.file("file")).error, "texture pack root is not a directory");
    EXPECT_EQ(Opened("").error, "texture pack root is unset");
    // A nonnull value that is not followed; the failed call has to replace it with null.
    FolderTexturePack* pack = reinterpret_cast<FolderTexturePack*>(1);
    char error[64];
    EXPECT_EQ(folder_texture_pack_create(nullptr, &pack, error, sizeof error), 0);
    EXPECT_EQ(pack, nullptr);
    EXPECT_STREQ(error, "texture pack root is unset");
    EXPECT_EQ(folder_texture_pack_create(dir.path().c_str(), nullptr, error, sizeof error), 0);
    // A replacements entry that is a file: no replacements, no error.
    touch(dir.file("plain/replacements"));
    Opened plain(dir.file("plain"));
    ASSERT_NE(plain.pack, nullptr);
    // Null packs everywhere.
    folder_texture_pack_get_info(nullptr, &info);
    EXPECT_EQ(info.root, nullptr);
    FolderTexturePackConfig config;
    config.dump_texture_pages = true;
    folder_texture_pack_get_config(nullptr, &config);
    EXPECT_FALSE(config.dump_texture_pages);
    EXPECT_EQ(folder_texture_pack_linear_filter(nullptr), 0);
    EXPECT_EQ(folder_texture_pack_revision(nullptr), 0u);
    // Has to be harmless, since the destructor of Opened does it after a failed open.
    folder_texture_pack_destroy(nullptr);
}

TEST(FolderTexturePack, FilesBecomeEntriesOrNotes)
{
    TempDir dir;
    const std::string r = dir.file("pack/replacements/");
    touch(r + "b/" + k_upload + ".png");
    touch(r + "a/" + k_upload + ".webp");  // sorts first: the entry
    touch(r + k_upload + ".PNG");          // "pack/replacements/texupload..." sorts after "a/" and "b/"
    touch(r + k_page + ".jpg");
    touch(r + "texpage-notes.txt");
    touch(r + "readme.png");
    touch(r + "vram-write-0123456789ABCDEF-64x64.png");
    touch(r + "texupload-bad.png");
    touch(r + "TEXUPLOAD-C16-0123456789ABCDEF-64x64-0-0-64x64.png");
    Opened o(dir.file("pack"));
    ASSERT_NE(o.pack, nullptr) << o.error;
    FolderTexturePackInfo info;
    folder_texture_pack_get_info(o.pack, &info);
    // Nine files were written: three copies share one entry, the page is the other, three are
    // noted as ignored, and two leave neither entry nor note.
    EXPECT_EQ(info.replacements, 2u);
    EXPECT_EQ(info.ambiguous, 1u) << "a third copy does not count again";
    EXPECT_EQ(info.ignored, 3u);
    EXPECT_STREQ(info.notes, "unsupported replacement image format; invalid or unsupported replacement filename; "
                             "invalid or unsupported replacement filename");
    const auto& entries = o.pack->entries;
    ASSERT_EQ(entries.size(), 2u);
    const folder_pack::Entry& upload = entries[o.pack->name_index.at(k_upload)];
    EXPECT_TRUE(upload.ambiguous);
    EXPECT_EQ(upload.path, r + "a/" + k_upload + ".webp");
    const folder_pack::Entry& page = entries[o.pack->name_index.at(k_page)];
    EXPECT_FALSE(page.ambiguous);
    // The indexes: upload keys by texture hash, page keys by rectangle then hash.
    EXPECT_EQ(o.pack->upload_index[2].at(0x0123456789ABCDEFull).size(), 1u);
    // Page keys are grouped by the rectangle they cover, so one hash of that rectangle can be
    // looked up among the keys that share it. Index 1 is the mode of P8.
    const folder_pack::PageGroup& group = o.pack->page_index[1].at(folder_pack::page_rect_key(0, 0, 128, 64));
    EXPECT_EQ(group.region_width, 128u);
    EXPECT_EQ(group.entries.at(0x0123456789ABCDEFull).size(), 1u);
}

TEST(FolderTexturePack, TheScanIsBoundedInDepthAndKeepsLinksInside)
{
    TempDir dir;
    std::string deep = dir.file("pack/replacements");
    for (int i = 0; i < 16; i++)
        deep += "/d";
    touch(deep + "/" + k_upload + ".png");       // depth 16: noted, still taken
    touch(deep + "/deeper/" + k_page + ".png");  // inside a folder at depth 16: never seen
    touch(dir.file("outside/" + k_page + ".png"));
    // This link and the next lead out of the pack, so neither the file nor the linked folder is
    // taken. The link further down ends outside replacements but inside the pack root, and is
    // accepted.
    fs::create_symlink(dir.file("outside/" + k_page + ".png"), dir.file("pack/replacements/" + k_page + ".png"));
    fs::create_directory_symlink(dir.file("outside"), dir.file("pack/replacements/linked"));
    const std::string inside_name = "texupload-C16-00000000000000AA-8x8-0-0-8x8.png";
    touch(dir.file("pack/images/x.png"));
    fs::create_symlink(dir.file("pack/images/x.png"), dir.file("pack/replacements/" + inside_name));
    Opened o(dir.file("pack"));
    ASSERT_NE(o.pack, nullptr) << o.error;
    EXPECT_EQ(o.pack->entries.size(), 2u);  // the deep file and the link inside the pack
    // This name was placed too deep, behind a file link and in a linked folder, so a count of 0
    // covers all three.
    EXPECT_EQ(o.pack->name_index.count(k_page), 0u);
    EXPECT_EQ(o.pack->name_index.count(k_upload), 1u);
    // One note is for the file at depth 16 and the other for the folder beside it, whose contents
    // are not read.
    EXPECT_EQ(o.notes(), "replacement nesting exceeds 16 levels; replacement nesting exceeds 16 levels");
}

TEST(FolderTexturePack, ConfigOptionsAndTheirMessages)
{
    TempDir dir;
    fs::create_directories(dir.file("pack/replacements"));
    // Bad values do not all fail alike. The entry count of 5000 is lowered to 4096 without a note,
    // while 70000 is refused with one and the option stays 0. Quotes, a trailing comment and a
    // carriage return are stripped, and Yes is a boolean but y is not. Option names are compared
    // with their letter case. The second MaxHashCacheVRAMUsageMB is invalid, so the 64 read before
    // it stays.
    hd_test::write_text(dir.file("pack/config.yaml"), "# options\n"
                                                      "MaxHashCacheEntries: 5000\n"
                                                      "MaxReplacementCacheVRAMUsage: 63\n"
                                                      "MaxHashCacheVRAMUsageMB: 64\n"
                                                      "DumpTexturePages: Yes\n"
                                                      "DumpC16Textures: y\n"
                                                      "MaxVRAMWriteSplits: 70000\n"
                                                      "MaxVRAMWriteCoalesceWidth: \"64\"\n"
                                                      "MaxVRAMWriteCoalesceHeight: 32 # rows\n"
                                                      "ReducePaletteRange: off\r\n"
                                                      "maxvramwritesplits: 1\n"
                                                      "MaxHashCacheVRAMUsageMB: lots\n"
                                                      "  Nested: 1\n"
                                                      "just text\n"
                                                      "\n");
    Opened o(dir.file("pack"));
    ASSERT_NE(o.pack, nullptr) << o.error;
    FolderTexturePackConfig c;
    folder_texture_pack_get_config(o.pack, &c);
    EXPECT_EQ(o.pack->hash_cache_entries, 4096u);
    EXPECT_EQ(o.pack->decode_budget, 63u << 20);
    EXPECT_EQ(o.pack->snapshot_budget, 64u << 20);
    EXPECT_TRUE(c.dump_texture_pages);
    EXPECT_FALSE(c.dump_c16_textures);
    EXPECT_EQ(c.max_vram_write_splits, 0);
    EXPECT_EQ(c.max_vram_write_coalesce_width, 64);
    EXPECT_EQ(c.max_vram_write_coalesce_height, 32);
    EXPECT_FALSE(c.reduce_palette_range);
    EXPECT_EQ(c.dump_texture_width_threshold, 16) << "untouched options keep their defaults";
    EXPECT_TRUE(c.dump_vram_write_force_alpha_channel);
    EXPECT_EQ(o.notes(),
              "invalid config.yaml boolean: DumpC16Textures; invalid config.yaml integer: MaxVRAMWriteSplits; "
              "unsupported config.yaml option: maxvramwritesplits; invalid config.yaml cache limit: "
              "MaxHashCacheVRAMUsageMB; unsupported nested config.yaml option: Nested; unsupported "
              "config.yaml syntax");

    hd_test::write_text(dir.file("pack/config.yaml"), "MaxReplacementCacheVRAMUsage: 0\nMaxHashCacheEntries: 0\n");
    Opened zero(dir.file("pack"));
    EXPECT_EQ(zero.pack->decode_budget, 0u);
    EXPECT_EQ(zero.pack->hash_cache_entries, 0u);
}

TEST(FolderTexturePack, ConfigOfOneMebibyteIsReadAndNoMore)
{
    TempDir dir;
    fs::create_directories(dir.file("pack/replacements"));
    std::string text = "DumpTexturePages: true\n";
    // The option line takes 23 bytes, so 1,048,553 newlines bring the file to exactly 1 MiB; blank
    // lines cause no notes.
    text += std::string(1048576 - text.size(), '\n');
    hd_test::write_text(dir.file("pack/config.yaml"), text);
    {
        Opened o(dir.file("pack"));
        EXPECT_TRUE(o.pack->config.dump_texture_pages);
        EXPECT_EQ(o.pack->notes_count, 0u);
    }
    hd_test::write_text(dir.file("pack/config.yaml"), text + "\n");
    Opened o(dir.file("pack"));
    EXPECT_FALSE(o.pack->config.dump_texture_pages);
    EXPECT_EQ(o.notes(), "config.yaml exceeds 1 MiB");
    // A line longer than 4,096 bytes is passed over.
    hd_test::write_text(dir.file("pack/config.yaml"), "DumpTexturePages: true" + std::string(4096, ' ') + "\n");
    // The line has 22 + 4096 = 4118 bytes before its newline; trailing spaces count towards the
    // limit although they would not change the value.
    Opened long_line(dir.file("pack"));
    EXPECT_FALSE(long_line.pack->config.dump_texture_pages);
    EXPECT_EQ(long_line.notes(), "oversized config.yaml line");
}

TEST(FolderTexturePack, AliasesNameImagesInsideThePack)
{
    TempDir dir;
    const std::string r = dir.file("pack/replacements/");
    touch(r + k_upload + ".png");
    touch(r + "art/sky.png");
    touch(dir.file("pack/secret.png"));
    touch(dir.file("elsewhere.png"));
    fs::create_symlink(dir.file("elsewhere.png"), r + "art/link.png");
    const std::string a = "texupload-C16-00000000000000A1-8x8-0-0-8x8";
    const std::string b = "texupload-C16-00000000000000B2-8x8-0-0-8x8";
    const std::string c = "texupload-C16-00000000000000C3-8x8-0-0-8x8";
    // Every line for c is faulty in its own way or comes after the block, so one wrongly accepted
    // would put c in the index. The value of b sits on its own line after the bar and is indented
    // deeper than its key.
    hd_test::write_text(dir.file("pack/config.yaml"),
                        "Aliases:\n"
                        "  " +
                            a +
                            ": art/sky.png\n"
                            "  # a comment keeps the block open\n"
                            "  " +
                            k_upload +
                            ": art/sky.png\n"  // the file wins, silently
                            "  " +
                            b +
                            ": |\n"
                            "      art/sky.png\n"
                            "  " +
                            c +
                            ": ../secret.png\n"
                            "  " +
                            c +
                            ": /etc/passwd.png\n"
                            "  " +
                            c +
                            ": art/missing.png\n"
                            "  " +
                            c +
                            ": art/link.png\n"  // leads out of the pack
                            "  " +
                            c +
                            ": art/sky.bmp\n"
                            "  " +
                            c +
                            ": >\n"
                            "  art/sky.png\n"  // not indented enough
                            "  not-a-key: art/sky.png\n"
                            "DumpTexturePages: 1\n"
                            "  " +
                            c + ": art/sky.png\n");  // the block has ended
    Opened o(dir.file("pack"));
    ASSERT_NE(o.pack, nullptr) << o.error;
    // The three are k_upload and the aliases a and b. The file art/sky.png gives no entry under
    // its own name, yet two keys may point to it.
    EXPECT_EQ(o.pack->entries.size(), 3u);
    EXPECT_EQ(o.pack->entries[o.pack->name_index.at(a)].path, r + "art/sky.png");
    EXPECT_EQ(o.pack->entries[o.pack->name_index.at(b)].path, r + "art/sky.png");
    EXPECT_EQ(o.pack->name_index.count(c), 0u);
    // An alias for a key that already has a file is dropped and, unlike a second file, does not
    // mark the entry ambiguous.
    EXPECT_EQ(o.pack->ambiguous_count, 0u);
    EXPECT_TRUE(o.pack->config.dump_texture_pages);
    // In order: the parent path, the absolute path, the missing file, the link out of the pack,
    // the .bmp, the > block, its stray value line, the bad key, and the c line after
    // DumpTexturePages closed the block.
    EXPECT_EQ(
        o.notes(),
        "unsupported alias path; unsupported alias path; alias target missing; alias target missing; "
        "unsupported alias path; unsupported alias block; unsupported config.yaml syntax; invalid alias key; unsupported nested config.yaml option: " +
            c);
}

TEST(FolderTexturePack, NotesStopGrowingButKeepCounting)
{
    TempDir dir;
    fs::create_directories(dir.file("pack/replacements"));
    std::string text;
    for (int i = 0; i < 200; i++)
        text += "Unknown" + std::to_string(i) + ": 1\n";
    hd_test::write_text(dir.file("pack/config.yaml"), text);
    Opened o(dir.file("pack"));
    EXPECT_EQ(o.pack->notes_count, 200u);
    EXPECT_GT(o.pack->notes.size(), 2047u);
    // With whole notes just one count fits these bounds: ten of 40 bytes and 38 of 41, plus 47
    // separators of 2, make 2052 bytes. The note that crosses 2047 is stored entire.
    EXPECT_LT(o.pack->notes.size(), 2047u + 2 + 40);
    const std::string stored = o.pack->notes;
    folder_pack::note(*o.pack, "more");
    EXPECT_EQ(o.pack->notes, stored);
    EXPECT_EQ(o.pack->notes_count, 201u);

    // The tracking error joins the notes, with its separator even when there are none.
    Opened quiet(dir.file("nowhere"));
    quiet.pack->tracking_error = "upload snapshot exceeds bounded authoring budget";
    EXPECT_EQ(quiet.notes(), "; upload snapshot exceeds bounded authoring budget");
}

}  // namespace KV_TEST_FILE

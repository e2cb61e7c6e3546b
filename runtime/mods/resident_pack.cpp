// The resident pack record: blobs stored once by digest, the cache key, the pack file's layout (written
// by resident_prepare.cpp, read back here with every count and offset checked, since anything can be
// put in the cache folder), and the queries plug-ins make of a pack.
#include "mods/resident_pack.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/sha256.h"
#include "mods/host_sha256.h"
#include "psx_memory_map.h"

namespace KivrelV4 {

namespace {

// Turns a resident pack into file bytes and back, and answers lookups in one. The contents of
// files and derived data sit in one store and the records name them by blob index, so equal
// contents are held once. While a pack is built, resident_add_blob and psx_resident_emit append to
// it through a sink; resident_index_pack must run after the last file is added, since
// psx_resident_find_lba searches the index it makes. resident_pack_head and resident_pack_parse
// have to agree on the place of each field.
constexpr char kResidentPackMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
// Magic at 0, version at 8, the three counts at 12, 16 and 20, the key at 24 and the store's size
// at 56, which makes 64 bytes.
constexpr u64 kResidentHeadBytes = 64;
// Five words make a file record and seven a derived one. A blob record is an 8-byte offset, a
// 4-byte length, 4 zero bytes and a 32-byte digest.
constexpr u64 kResidentFileRecBytes = 20, kResidentDerivedRecBytes = 28, kResidentBlobRecBytes = 48;

void resident_put32(std::vector<u8>& out, u32 v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<u8>(v >> (8 * i)));
}
void resident_put64(std::vector<u8>& out, u64 v)
{
    resident_put32(out, static_cast<u32>(v));
    resident_put32(out, static_cast<u32>(v >> 32));
}
u32 resident_get32(const u8* p) { return psx_load_le32(p); }
u64 resident_get64(const u8* p) { return resident_get32(p) | static_cast<u64>(resident_get32(p + 4)) << 32; }

void resident_key_item(PsxSha256Context& ctx, const std::string& text)
{
    psx_sha256_update(&ctx, text.data(), text.size());
    // The extra byte ends the item, so that "ab" then "c" does not hash like "a" then "bc".
    psx_sha256_update(&ctx, "", 1);
}

}  // namespace

void resident_sha256(const void* data, u64 length, u8 digest[32])
{
    if (!host_sha256_bytes(data, length, digest))
        psx_sha256_compute(data, static_cast<size_t>(length), digest);
}

u32 resident_add_blob(PSXResidentSink& sink, const u8* bytes, u32 length)
{
    std::vector<u8>& store = sink.pack->bytes;
    // Rounds up to a multiple of 16: a store of 20 bytes puts the next blob at 32, and one of 32
    // bytes also puts it at 32.
    const u64 start = (static_cast<u64>(store.size()) + 15) & ~u64{15};
    // A blob too large for the rest of the store can only be stored when it is one already held, which
    // then has its length; otherwise the limit is known before its bytes are hashed.
    if (start + length > kResidentStoreLimit &&
        std::none_of(sink.pack->blobs.begin(), sink.pack->blobs.end(),
                     [&](const PSXResidentPack::Blob& b) { return b.length == length; }))
        throw std::length_error("pack size limit");
    PSXResidentPack::Blob blob{};
    resident_sha256(bytes, length, blob.sha256);
    const std::string digest(reinterpret_cast<const char*>(blob.sha256), sizeof blob.sha256);
    if (const auto found = sink.blob_by_sha.find(digest); found != sink.blob_by_sha.end())
        return found->second;
    if (start + length > kResidentStoreLimit)
        throw std::length_error("pack size limit");
    store.resize(start, 0);
    // An empty blob may come with a null pointer, so nothing is inserted for it. It still gets an
    // offset and a record.
    if (length)
        store.insert(store.end(), bytes, bytes + length);
    blob.offset = start;
    blob.length = length;
    const u32 index = static_cast<u32>(sink.pack->blobs.size());
    sink.pack->blobs.push_back(blob);
    sink.blob_by_sha.emplace(digest, index);
    return index;
}

void resident_index_pack(PSXResidentPack& pack)
{
    const u32 count = static_cast<u32>(pack.files.size());
    pack.lba_index.resize(count);
    pack.modified = 0;
    for (u32 i = 0; i < count; ++i) {
        pack.lba_index[i] = i;
        pack.modified += pack.files[i].stock ? 0 : 1;
    }
    // Sorts indices and leaves the records in place, because derived records and callers name
    // files by their position.
    std::sort(pack.lba_index.begin(), pack.lba_index.end(),
              [&](u32 a, u32 b) { return pack.files[a].lba < pack.files[b].lba; });
}

// The files count in the order they are listed, so the same files in another order make another
// key. The keep and derive members are left out: descriptions that differ only there share a
// cached pack, and the format text is what can tell them apart.
void resident_cache_key(const PSXResidentSpec& spec, const std::string& fingerprint, u8 key[32])
{
    PsxSha256Context ctx;
    psx_sha256_init(&ctx);
    resident_key_item(ctx, "PSXRES01");
    resident_key_item(ctx, fingerprint);
    resident_key_item(ctx, spec.title);
    resident_key_item(ctx, spec.format);
    resident_key_item(ctx, std::to_string(spec.strict) + "/" + std::to_string(spec.max_file_bytes));
    for (u32 i = 0; i < spec.file_count; ++i) {
        const PSXResidentFileSpec& f = spec.files[i];
        resident_key_item(ctx, f.path);
        resident_key_item(ctx, std::to_string(f.stock_size));
        resident_key_item(ctx, f.stock_sha256 ? f.stock_sha256 : "");
    }
    psx_sha256_final(&ctx, key);
}

std::vector<u8> resident_pack_head(const PSXResidentPack& pack, const u8 key[32])
{
    std::vector<u8> out(kResidentPackMagic, kResidentPackMagic + sizeof kResidentPackMagic);
    resident_put32(out, 1);
    resident_put32(out, static_cast<u32>(pack.files.size()));
    resident_put32(out, static_cast<u32>(pack.derived.size()));
    resident_put32(out, static_cast<u32>(pack.blobs.size()));
    out.insert(out.end(), key, key + 32);
    resident_put64(out, pack.bytes.size());
    for (const PSXResidentPack::FileRec& f : pack.files)
        for (u32 v : {f.lba, f.size, f.padded_size, f.stock, f.blob})
            resident_put32(out, v);
    for (const PSXResidentPack::DerivedRec& d : pack.derived)
        for (u32 v : {d.file, d.kind, d.params[0], d.params[1], d.params[2], d.params[3], d.blob})
            resident_put32(out, v);
    for (const PSXResidentPack::Blob& b : pack.blobs) {
        resident_put64(out, b.offset);
        resident_put32(out, b.length);
        // Fills the record to 48 bytes; the reader skips it and takes the digest at 16.
        resident_put32(out, 0);
        out.insert(out.end(), b.sha256, b.sha256 + 32);
    }
    u8 digest[32];
    // Covers the header and the tables but not the store, whose blobs each have a digest in the
    // table.
    resident_sha256(out.data(), out.size(), digest);
    out.insert(out.end(), digest, digest + 32);
    return out;
}

bool resident_pack_parse(const u8* data, u64 size, u32 file_count, const u8 key[32], PSXResidentPack* out)
{
    // A header and its digest take 96 bytes, the least a pack can be, so the fixed fields can be
    // read once the size has passed.
    if (!data || size < kResidentHeadBytes + 32 || size > kResidentStoreLimit ||
        std::memcmp(data, kResidentPackMagic, sizeof kResidentPackMagic) != 0 || resident_get32(data + 8) != 1 ||
        resident_get32(data + 12) != file_count || std::memcmp(data + 24, key, 32) != 0)
        return false;
    const u64 files = resident_get32(data + 12), derived = resident_get32(data + 16), blobs = resident_get32(data + 20);
    const u64 store = resident_get64(data + 56);
    // Each count is below 2^32, so the table size cannot overflow 64 bits; the store's size is checked
    // against what is left before it is added.
    const u64 tables =
        kResidentFileRecBytes * files + kResidentDerivedRecBytes * derived + kResidentBlobRecBytes * blobs;
    const u64 head = kResidentHeadBytes + tables + 32;
    // The sizes must add up exactly. One file and one blob take 64 + 20 + 48 + 32 = 164 bytes
    // before the store, so with a 2048-byte store the whole file has to be 2212 bytes long.
    if (head > size || size - head != store)
        return false;
    u8 digest[32];
    resident_sha256(data, kResidentHeadBytes + tables, digest);
    if (std::memcmp(digest, data + kResidentHeadBytes + tables, 32) != 0)
        return false;

    PSXResidentPack pack;
    const u8* p = data + kResidentHeadBytes;
    // The counts are bounded by now, since their tables were found to fit in the file.
    pack.files.resize(files);
    for (PSXResidentPack::FileRec& f : pack.files) {
        f = {resident_get32(p), resident_get32(p + 4), resident_get32(p + 8), resident_get32(p + 12),
             resident_get32(p + 16)};
        p += kResidentFileRecBytes;
    }
    pack.derived.resize(derived);
    for (PSXResidentPack::DerivedRec& d : pack.derived) {
        d.file = resident_get32(p);
        d.kind = resident_get32(p + 4);
        for (int i = 0; i < 4; ++i)
            d.params[i] = resident_get32(p + 8 + 4 * i);
        d.blob = resident_get32(p + 24);
        p += kResidentDerivedRecBytes;
    }
    pack.blobs.resize(blobs);
    for (PSXResidentPack::Blob& b : pack.blobs) {
        b.offset = resident_get64(p);
        b.length = resident_get32(p + 8);
        std::memcpy(b.sha256, p + 16, 32);
        p += kResidentBlobRecBytes;
    }
    // Blobs lie inside the store, start at multiples of 16 and never share a byte (an empty blob holds
    // none, so it may start where another does).
    std::vector<u32> order;
    order.reserve(blobs);
    for (u32 i = 0; i < blobs; ++i) {
        const PSXResidentPack::Blob& b = pack.blobs[i];
        // The offset is compared first so that store - b.offset cannot wrap.
        if (b.offset > store || store - b.offset < b.length || b.offset % 16 != 0)
            return false;
        if (b.length)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](u32 a, u32 b) { return pack.blobs[a].offset < pack.blobs[b].offset; });
    // In offset order it is enough to compare neighbours: if each blob ends before the next
    // begins, no two overlap.
    for (size_t i = 1; i < order.size(); ++i) {
        const PSXResidentPack::Blob& before = pack.blobs[order[i - 1]];
        if (before.offset + before.length > pack.blobs[order[i]].offset)
            return false;
    }
    // A file's blob is its contents padded to whole sectors by less than one sector: 5000 bytes
    // take 6144. The blob index is tested before it is used.
    for (const PSXResidentPack::FileRec& f : pack.files)
        if (f.blob >= blobs || pack.blobs[f.blob].length != f.padded_size || f.padded_size % kResidentSectorBytes ||
            f.padded_size < f.size || f.padded_size - f.size >= kResidentSectorBytes || f.stock > 1)
            return false;
    for (const PSXResidentPack::DerivedRec& d : pack.derived)
        if (d.blob >= blobs || d.file >= files)
            return false;
    pack.bytes.assign(data + head, data + size);
    // The table digest says nothing about the store's bytes, so each blob is hashed and compared
    // with its own record.
    for (const PSXResidentPack::Blob& b : pack.blobs) {
        resident_sha256(pack.bytes.data() + b.offset, b.length, digest);
        if (std::memcmp(digest, b.sha256, 32) != 0)
            return false;
    }
    resident_index_pack(pack);
    *out = std::move(pack);
    return true;
}

}  // namespace KivrelV4

extern "C" {

u32 psx_resident_file_count(const PSXResidentPack* pack) { return pack ? static_cast<u32>(pack->files.size()) : 0; }

const u8* psx_resident_file(const PSXResidentPack* pack, u32 index, u32* size, u32* padded_size)
{
    if (!pack || index >= pack->files.size())
        return nullptr;
    const PSXResidentPack::FileRec& f = pack->files[index];
    if (size)
        *size = f.size;
    if (padded_size)
        *padded_size = f.padded_size;
    // Points into the pack, so it is good only while the pack lives; preparing the same title and
    // format again frees it.
    return pack->bytes.data() + pack->blobs[f.blob].offset;
}

u32 psx_resident_file_lba(const PSXResidentPack* pack, u32 index)
{
    return pack && index < pack->files.size() ? pack->files[index].lba : 0;
}

u32 psx_resident_file_stock(const PSXResidentPack* pack, u32 index)
{
    return pack && index < pack->files.size() ? pack->files[index].stock : 0;
}

u32 psx_resident_modified_files(const PSXResidentPack* pack) { return pack ? pack->modified : 0; }

const u8* psx_resident_find_lba(const PSXResidentPack* pack, u32 lba, u32 bytes, u32* file_index)
{
    if (!pack || pack->lba_index.empty())
        return nullptr;
    // Finds the first file that starts after lba; the one before it is the candidate. With files
    // at 100 and 200, lba 101 gives the file at 100 and offset 2048.
    const auto after = std::upper_bound(pack->lba_index.begin(), pack->lba_index.end(), lba,
                                        [&](u32 value, u32 index) { return value < pack->files[index].lba; });
    if (after == pack->lba_index.begin())
        return nullptr;
    const u32 index = *(after - 1);
    const PSXResidentPack::FileRec& f = pack->files[index];
    const u64 offset = static_cast<u64>(lba - f.lba) * KivrelV4::kResidentSectorBytes;
    // The whole run must lie in this file's padded bytes; a run that goes on into the next file is
    // not served.
    if (offset > f.padded_size || f.padded_size - offset < bytes)
        return nullptr;
    if (file_index)
        *file_index = index;
    return pack->bytes.data() + pack->blobs[f.blob].offset + offset;
}

u32 psx_resident_derived_count(const PSXResidentPack* pack)
{
    return pack ? static_cast<u32>(pack->derived.size()) : 0;
}

const u8* psx_resident_derived(const PSXResidentPack* pack, u32 index, u32* file_index, u32* kind, u8* params16,
                               u32* length)
{
    if (!pack || index >= pack->derived.size())
        return nullptr;
    const PSXResidentPack::DerivedRec& d = pack->derived[index];
    const PSXResidentPack::Blob& b = pack->blobs[d.blob];
    if (file_index)
        *file_index = d.file;
    if (kind)
        *kind = d.kind;
    // The parameters leave as 16 bytes, lowest byte of each word first, the form psx_resident_emit
    // takes them in.
    if (params16)
        for (int i = 0; i < 4; ++i)
            psx_store_le32(params16 + 4 * i, d.params[i]);
    if (length)
        *length = b.length;
    return pack->bytes.data() + b.offset;
}

int psx_resident_emit(PSXResidentSink* sink, u32 file_index, u32 kind, const u8* params16, const u8* bytes, u32 length)
{
    if (!sink || !sink->pack || file_index >= sink->file_count || (!bytes && length))
        return 0;
    // Exceptions end here and become a 0 and a text in the sink, since this function is called
    // across a C interface.
    try {
        PSXResidentPack::DerivedRec d{file_index, kind, {0, 0, 0, 0}, 0};
        if (params16)
            for (int i = 0; i < 4; ++i)
                d.params[i] = psx_load_le32(params16 + 4 * i);
        d.blob = KivrelV4::resident_add_blob(*sink, bytes, length);
        sink->pack->derived.push_back(d);
        return 1;
    } catch (const std::exception& e) {
        sink->error = e.what();
        return 0;
    }
}

}  // extern "C"

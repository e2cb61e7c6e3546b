// The digest record beside a compiled module ("<module>.sha256") from the fuzzer, over a module file of
// fixed bytes. The record is taken exactly when it is the module's SHA-256 in lower-case hexadecimal,
// with any line ends after it, and then the bytes it hands back are the module's; a taken record lets the
// open go on to the dynamic loader (which refuses these bytes), and nothing else does.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "execution/verified_library.h"
#include "fuzz/fuzz_scratch.h"

namespace KV_TEST_FILE {

const char kModuleBytes[] = "not a shared object: bytes for the digest record to describe\n";

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    static const std::string module = fuzz_scratch_write("module.so", kModuleBytes, sizeof kModuleBytes - 1);
    static const std::string digest = [] {
        u8 bytes[32];
        psx_sha256_compute(kModuleBytes, sizeof kModuleBytes - 1, bytes);
        return psx_digest_hex(bytes, sizeof bytes);
    }();
    fuzz_scratch_write("module.so.sha256", data, size);

    std::string record(reinterpret_cast<const char*>(data), size);
    while (!record.empty() && (record.back() == '\n' || record.back() == '\r'))
        record.pop_back();
    const bool right = size <= 256 && record == digest;

    std::string why;
    if (verified_file_matches_record(module, &why) != right)
        std::abort();
    // Asked for the bytes, the check answers the same and hands back the very bytes it hashed.
    std::vector<unsigned char> held;
    if (verified_file_matches_record(module, &why, &held) != right ||
        (right && held != std::vector<unsigned char>(kModuleBytes, kModuleBytes + sizeof kModuleBytes - 1)))
        std::abort();
    VerifiedLibraryError error = VERIFIED_LIBRARY_OK;
    std::string detail;
    void* library = verified_library_open(module, &error, &detail);
    if (library) {
        verified_library_close(library);
        std::abort();
    }
    // A record too long to be a digest is not read at all: the module counts as having none.
    const VerifiedLibraryError expected = right        ? VERIFIED_LIBRARY_OPEN_FAILED
                                          : size > 256 ? VERIFIED_LIBRARY_NO_RECORD
                                                       : VERIFIED_LIBRARY_MISMATCH;
    if (error != expected)
        std::abort();
    return 0;
}

}  // namespace KV_TEST_FILE

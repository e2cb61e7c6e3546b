// Manifests written by a test into a folder of its own and read back: the text of a small valid package
// around the part a case is about, and the one message a faulty manifest is refused with.
#pragma once

#include <string>

#include "mods/mod_package.h"
#include "support/temp_dir.h"

// A target with no digests, and one with the exact disc digest that overlays need.
inline const char* const kPlainTarget = "[[target]]\ngame_id = \"SLUS-00001\"\n";
inline const char* const kExactTarget =
    "[[target]]\ngame_id = \"SLUS-00001\"\n"
    "disc_sha256 = \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"\n";

// A manifest of the given format: the package keys, then `top` (more package keys), then `tables`
// (sections), then the target.
std::string manifest_text(int format, const std::string& top, const std::string& tables,
                          const std::string& target = kPlainTarget);

class ManifestFolder {
public:
    const std::string& path() const { return dir.path(); }
    std::string manifest_path() const { return dir.file("manifest.toml"); }
    // Writes a file of the package (folders on the way are made).
    std::string put(const std::string& name, const std::string& bytes) const;
    // Reads `text` as manifest.toml: "" when it loads (into `package`), else the message after
    // "<manifest path>: ", which every refusal must start with.
    std::string fault(const std::string& text);

    KivrelV4::ModPackage package;

private:
    TempDir dir;
};

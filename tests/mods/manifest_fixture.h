// Manifests written by a test into a folder of its own and read back: the text of a small valid package
// around the part a case is about, and the one message a faulty manifest is refused with.
#pragma once

#include <string>

#include "mods/mod_package.h"
#include "mods/mod_package_manager.h"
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
// The same for another package id and version.
std::string package_text(const std::string& id, const std::string& version, int format, const std::string& top,
                         const std::string& tables, const std::string& target = kPlainTarget);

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

// A mods folder written by a test: package versions under root/"bundled" and root/"installed".
class ModsFolder {
public:
    const std::string& path() const { return dir.path(); }
    // root/<tree>/<id>/<version>/manifest.toml of a package with `tables` (and `top` package keys);
    // returns the version folder.
    std::string add(const std::string& tree, const std::string& id, const std::string& version,
                    const std::string& tables, const std::string& top = "", int format = 11,
                    const std::string& target = kPlainTarget) const;
    // Writes a file below the root (folders on the way are made).
    std::string put(const std::string& name, const std::string& bytes) const;
    // A manager of this folder after a scan that must succeed without a warning.
    KivrelV4::ModPackageManager manager() const;

private:
    TempDir dir;
};

// The mod provider's records as the mod pages read them: every text cut inside its field once the record is
// read, because a provider that forgets the terminator must not make a page read past the record.
#pragma once

#include <cstddef>

#include "psx_launcher_mod_provider.h"

// `N` is deduced from the array itself, so a plain pointer does not compile here. A text that
// fills its field loses its last character: "abcd" in four bytes becomes "abc". A shorter,
// terminated text reads as before.
template <size_t N>
inline void mod_end_text(char (&text)[N])
{
    text[N - 1] = '\0';
}

// Serves the package and the feature record, which both carry author links. The texts of unused
// links are ended too, whatever the count says. The count is then forced into 0 to 8, so -1
// becomes 0 and 12 becomes 8 before a page loops up to it.
template <typename Record>
inline void mod_end_links(Record& r)
{
    for (TrenloLauncherCModAuthorLink& l : r.author_links) {
        mod_end_text(l.name);
        mod_end_text(l.url);
    }
    if (r.author_link_count < 0)
        r.author_link_count = 0;
    if (r.author_link_count > 8)
        r.author_link_count = 8;
}

inline void mod_end_record(TrenloLauncherCModPackage& k)
{
    mod_end_text(k.id);
    mod_end_text(k.version);
    mod_end_text(k.name);
    mod_end_text(k.author);
    mod_end_text(k.description);
    mod_end_text(k.license);
    mod_end_text(k.source_name);
    mod_end_text(k.source_url);
    mod_end_links(k);
}

// The overload is chosen by the record's type. A text field added to a record needs its own line
// in the matching overload, since nothing here finds fields by itself.
inline void mod_end_record(TrenloLauncherCModFeature& f)
{
    mod_end_text(f.id);
    mod_end_text(f.package_id);
    mod_end_text(f.version);
    mod_end_text(f.package_name);
    mod_end_text(f.name);
    mod_end_text(f.author);
    mod_end_text(f.description);
    mod_end_text(f.source_name);
    mod_end_text(f.source_url);
    mod_end_text(f.group);
    mod_end_text(f.diagnostic);
    mod_end_links(f);
}

inline void mod_end_record(TrenloLauncherCModOption& o)
{
    mod_end_text(o.id);
    mod_end_text(o.label);
    mod_end_text(o.description);
    mod_end_text(o.group);
    mod_end_text(o.value);
    mod_end_text(o.default_value);
}

inline void mod_end_record(TrenloLauncherCModChoice& c)
{
    mod_end_text(c.value);
    mod_end_text(c.label);
}

inline void mod_end_record(TrenloLauncherCModVersion& v) { mod_end_text(v.version); }

inline void mod_end_record(TrenloLauncherCModDiagnostic& d)
{
    mod_end_text(d.code);
    mod_end_text(d.message);
    mod_end_text(d.related_package);
    mod_end_text(d.related_feature);
}

// Must run before `id` is compared or `file_patterns` is split, because both are read up to their
// terminator.
inline void mod_end_record(TrenloLauncherCModResource& r)
{
    mod_end_text(r.id);
    mod_end_text(r.label);
    mod_end_text(r.description);
    mod_end_text(r.path);
    mod_end_text(r.status);
    mod_end_text(r.file_patterns);
    mod_end_text(r.file_description);
    mod_end_text(r.format);
}

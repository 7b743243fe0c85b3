#pragma once
// Texts of file specifications, file records and their Files holders for
// test expectations, in the manner of RecordText.h.
#include <string>

#include "RecordText.h"

namespace recordtext {

// The strings a specification holds, each only when present:
// "spec '/C/a' DOS '/C/a'".
inline std::string Text(const t_JTFileSpec& s)
{
    std::string text;
    auto add = [&](const char* label, const char* bytes, int32_t length) {
        if (bytes != nullptr) {
            text += (text.empty() ? "" : " ") + std::string(label) + " " + Bytes(bytes, length);
        }
    };
    add("spec", s.spec, s.specLength);
    if (s.fileSystem != nullptr) {
        text += (text.empty() ? "" : " ") + std::string("FS ") + Name(s.fileSystem);
    }
    add("F", s.fSpec, s.fSpecLength);
    add("Mac", s.macSpec, s.macSpecLength);
    add("DOS", s.dosSpec, s.dosSpecLength);
    add("Unix", s.unixSpec, s.unixSpecLength);
    return text;
}

inline std::string Text(const t_JTFileHolder& h) { return "kind " + std::to_string(h.kind) + " " + Text(h.spec); }

// A file's Files holder ("none" when absent).
inline std::string Holder(const t_JTFileHolder* h) { return h == nullptr ? "none" : "{" + Text(*h) + "}"; }

inline std::string FilesDictionary(const t_JTJTFile& r)
{
    std::string text = "[";
    for (int32_t i = 0; r.filesDictionary != nullptr && i < r.filesDictionaryCount; ++i) {
        text += (i ? ", " : "") + Name(r.filesDictionaryNames[i]) + " " + Text(r.filesDictionary[i]);
    }
    return text + "]#" + std::to_string(r.filesDictionaryCount);
}

// The members a file wrapper carries as they are.
inline std::string Kept(const t_JTJTFile& r)
{
    return "s1 " + Bytes(r.string1, r.string1Length) + " s2 " + Bytes(r.string2, r.string2Length) + " s3 " +
           Bytes(r.string3, r.string3Length) + " s4 " + Bytes(r.string4, r.string4Length) + " items8 " +
           (r.items8 == nullptr ? "none" : Words(r.items8, static_cast<size_t>(r.items8Count) * 2)) + " items4 " +
           (r.items4 == nullptr ? "none" : Words(r.items4, static_cast<size_t>(r.items4Count))) + " w " +
           std::to_string(r.reserved2);
}

inline std::string Text(const t_JTJTFile& r)
{
    return "file " + Holder(r.file) + " dict " + FilesDictionary(r) + " type " + Bytes(r.fileType, r.fileTypeLength) +
           " planes " + Records(r.planeOrders, r.planeOrderCount) + " " + Kept(r) + " " + Ext(r.extension);
}

}  // namespace recordtext

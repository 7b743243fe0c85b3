/*
 * Turns a tree of C job ticket records into qpdf dictionaries for one target document.
 * BuildJobTicket makes a TicketWriter and calls JobTicket, which descends through methods such as
 * Contents, Layout and Sheet. A typical element method writes the keys that have C members through
 * the Put helpers, then hands Extension the list of those keys so that the element's other keys
 * are carried over. An extension that cannot be resolved throws from whatever depth it sits at,
 * and BuildJobTicket turns that into a status code. The finished dictionary is direct: attaching
 * it to the document is left to the caller.
 */
#include <charconv>
#include <initializer_list>
#include <string>

#include "jtlib/JTFullJobTicket.h"
#include "private/iJT_TicketRecords.h"

namespace jtlib {
namespace {

using Keys = std::initializer_list<const char*>;

// Thrown inside the writer when an element's keys cannot be read.
struct UnreadableExtension {};

// Writes the shortest decimal digits that read back as the same float, so 0.1f gives "0.1" and not
// the digits of its double value. Fixed notation matters because PDF numbers have no exponent
// form: 1e-7f becomes "0.0000001". to_chars also ignores the locale, so the decimal separator
// stays a point.
std::string RealText(float value)
{
    // Room for the longest finite float in fixed notation: the largest has 39 digits before the
    // point, and the smallest need fewer than 50 characters in all.
    char buffer[64];
    auto done = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return done.ec == std::errc() ? std::string(buffer, done.ptr) : std::string("0");
}

// Holds only a reference to the target, so the QPDF must outlive the writer. The target is needed
// for two things: creating streams in it, and telling whether an extension's source dictionary
// already belongs to it.
class TicketWriter {
public:
    explicit TicketWriter(QPDF& target) : m_target(target) {}

    // Builds the root dictionary. Extension runs after the members, as in the element methods
    // below, and the /Type default has to come last because it depends on what Extension brought
    // in.
    QPDFObjectHandle JobTicket(const t_JTJobTicket& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        if (r.auditCount > 0 && r.audits != nullptr) {
            d.replaceKey("/A", Array(r.audits, r.auditCount, &TicketWriter::Audit));
        }
        if (r.contentsCount > 0 && r.contents != nullptr) {
            d.replaceKey("/Cn", Array(r.contents, r.contentsCount, &TicketWriter::Contents));
        }
        // The flag, not the number, decides whether the key is written, so a version of 0 can be
        // told apart from a version that was not given.
        if (r.versionKnown != 0) {
            d.replaceKey("/Version", QPDFObjectHandle::newReal(RealText(r.version)));
        }
        Extension(d, r.extension, {"A", "Cn", "Version"});
        // "Type" is missing from the member list above, so a /Type held in the extension is copied
        // and kept. The default is added only when none came through.
        if (!d.hasKey("/Type")) {
            d.replaceKey("/Type", QPDFObjectHandle::newName("/JobTicket"));
        }
        return d;
    }

private:
    // Converts count records in order. The element method comes in as a member pointer, so the
    // same loop serves audits, sheets, signatures and other record types. It does not check
    // records itself; the callers test for null first.
    template <typename Record>
    QPDFObjectHandle Array(const Record* records, int32_t count, QPDFObjectHandle (TicketWriter::*write)(const Record&))
    {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        for (int32_t i = 0; i < count; ++i) {
            array.appendItem((this->*write)(records[i]));
        }
        return array;
    }

    // Leaves the key out when the array is null or empty, so an empty list in the records does not
    // show up as an empty array in the dictionary.
    template <typename Record>
    void PutArray(QPDFObjectHandle& d, const char* key, const Record* records, int32_t count,
                  QPDFObjectHandle (TicketWriter::*write)(const Record&))
    {
        if (records != nullptr && count > 0) {
            d.replaceKey(std::string("/") + key, Array(records, count, write));
        }
    }

    // For a single optional child record: null means the key is absent. A record that is present
    // but has nothing set still produces an empty dictionary under the key.
    template <typename Record>
    void Put(QPDFObjectHandle& d, const char* key, const Record* record, QPDFObjectHandle (TicketWriter::*write)(const Record&))
    {
        if (record != nullptr) {
            d.replaceKey(std::string("/") + key, (this->*write)(*record));
        }
    }

    // Parallel arrays of names and records as a dictionary.
    template <typename Record>
    void PutMap(QPDFObjectHandle& d, const char* key, char* const* names, const Record* records, int32_t count,
                QPDFObjectHandle (TicketWriter::*write)(const Record&))
    {
        if (names == nullptr || records == nullptr || count <= 0) {
            return;
        }
        QPDFObjectHandle map = QPDFObjectHandle::newDictionary();
        for (int32_t i = 0; i < count; ++i) {
            // An entry without a name has no key to go under, so its record is skipped. If two
            // entries share a name, the later one replaces the earlier.
            if (names[i] != nullptr) {
                map.replaceKey(std::string("/") + names[i], (this->*write)(records[i]));
            }
        }
        d.replaceKey(std::string("/") + key, map);
    }

    // The length, not a terminator, sets the end of the string, so zero bytes inside it survive.
    // Null bytes leave the key out, while a non-null pointer with a length of 0 or less writes an
    // empty string. The two cases stay distinct in the document.
    static void PutString(QPDFObjectHandle& d, const char* key, const char* bytes, int32_t length)
    {
        if (bytes != nullptr) {
            d.replaceKey(std::string("/") + key,
                         QPDFObjectHandle::newString(std::string(bytes, length > 0 ? static_cast<size_t>(length) : 0)));
        }
    }

    // The records hold names without the leading slash that qpdf expects, so it is added here. A
    // stored "Cyan" becomes the name /Cyan.
    static void PutName(QPDFObjectHandle& d, const char* key, const char* name)
    {
        if (name != nullptr) {
            d.replaceKey(std::string("/") + key, QPDFObjectHandle::newName(std::string("/") + name));
        }
    }

    // A null entry becomes a PDF null instead of being dropped, so later names keep their
    // positions: {"Cyan", null, "Black"} gives [/Cyan null /Black]. A null list gives an empty
    // array, which ColorantControl relies on for a colorant without aliases.
    static QPDFObjectHandle NameArray(char* const* names, int32_t count)
    {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        for (int32_t i = 0; names != nullptr && i < count; ++i) {
            array.appendItem(names[i] == nullptr ? QPDFObjectHandle::newNull()
                                                 : QPDFObjectHandle::newName(std::string("/") + names[i]));
        }
        return array;
    }

    // Unlike NameArray alone, this omits the key for a null or empty list.
    static void PutNames(QPDFObjectHandle& d, const char* key, char* const* names, int32_t count)
    {
        if (names != nullptr && count > 0) {
            d.replaceKey(std::string("/") + key, NameArray(names, count));
        }
    }

    // Returns an empty array for null values, whatever the count says. PutFloatArrays passes its
    // inner pointers here without testing them.
    static QPDFObjectHandle Floats(const float* values, int32_t count)
    {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        for (int32_t i = 0; values != nullptr && i < count; ++i) {
            array.appendItem(QPDFObjectHandle::newReal(RealText(values[i])));
        }
        return array;
    }

    // Writes an array of arrays, with counts[i] giving the length of arrays[i]. With counts {4, 0}
    // the result is one inner array of four numbers followed by an empty one. Inner arrays that
    // are null or have no count are written as empty, so the outer array keeps count items.
    static void PutFloatArrays(QPDFObjectHandle& d, const char* key, float* const* arrays, const int32_t* counts,
                               int32_t count)
    {
        if (arrays == nullptr || count <= 0) {
            return;
        }
        QPDFObjectHandle outer = QPDFObjectHandle::newArray();
        for (int32_t i = 0; i < count; ++i) {
            outer.appendItem(Floats(arrays[i], counts == nullptr ? 0 : counts[i]));
        }
        d.replaceKey(std::string("/") + key, outer);
    }

    // Every key of the element's extension that no member stands for.
    void Extension(QPDFObjectHandle& d, const JTExtension& extension, Keys memberKeys)
    {
        // Compares keys without their slash, the form used in the member lists. A listed key is
        // held back even when its C member was null and nothing was written for it. Clearing
        // r.author therefore really removes /Author, instead of letting an old value return from
        // the extension. Any key a method starts writing must be added to its list too, or the
        // extension's value will replace it.
        auto isMember = [&](const std::string& key) {
            for (const char* member : memberKeys) {
                if (key == member) {
                    return true;
                }
            }
            return false;
        };
        // The C dictionary takes precedence: when otherData is set, pdDict is not looked at, even
        // if otherData turns out to be empty.
        if (extension.otherData != nullptr) {
            const CDict& dict = *extension.otherData;
            for (int32_t i = 0; i < dict.numElements; ++i) {
                if (dict.keys[i] != nullptr && !isMember(dict.keys[i])) {
                    d.replaceKey(std::string("/") + dict.keys[i], Value(dict.theValues[i]));
                }
            }
            return;
        }
        // A handle with both parts zero means the element has no source dictionary, which is
        // normal for a ticket built in memory. Only a handle that is set but does not resolve to a
        // dictionary counts as an error.
        if (extension.pdDict.document == 0 && extension.pdDict.object == 0) {
            return;
        }
        Document* owner = nullptr;
        QPDFObjectHandle* source = DocumentTable::Instance().Resolve(extension.pdDict, &owner);
        if (source == nullptr || !source->isDictionary()) {
            throw UnreadableExtension();
        }
        // Compares the addresses of the QPDF objects. Values from the target itself can be used as
        // they are, keeping their indirect references; values from another document have to go
        // through Import, since a reference is valid only within its own document.
        bool same = &owner->Pdf() == &m_target;
        for (const auto& key : source->getKeys()) {
            // qpdf returns keys with their slash, so "/Author" is tested as "Author".
            if (!isMember(key.substr(1))) {
                QPDFObjectHandle value = source->getKey(key);
                d.replaceKey(key, same ? value : Import(value));
            }
        }
    }

    // A value of another document, copied into the target.
    QPDFObjectHandle Import(QPDFObjectHandle value)
    {
        // copyForeignObject accepts only indirect objects, so direct containers are walked below
        // and their members imported one by one. This branch also takes the streams, which are
        // always indirect in PDF.
        if (value.isIndirect()) {
            return m_target.copyForeignObject(value);
        }
        // The container is rebuilt instead of shared because a direct dictionary may hold
        // references at any level. For example, a direct dictionary with a direct number and a
        // reference to a stream gets a copy of the number and a new reference into the target.
        if (value.isDictionary()) {
            QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
            for (const auto& key : value.getKeys()) {
                copy.replaceKey(key, Import(value.getKey(key)));
            }
            return copy;
        }
        if (value.isArray()) {
            QPDFObjectHandle copy = QPDFObjectHandle::newArray();
            for (const auto& item : value.getArrayAsVector()) {
                copy.appendItem(Import(item));
            }
            return copy;
        }
        // What is left is a direct scalar, which holds no references, so a shallow copy is
        // complete.
        return value.shallowCopy();
    }

    // Converts an extension value from its C form, calling itself for the members of dictionaries
    // and the items of arrays. The type tag selects which union member is read, so the two must
    // agree. A tag without a case here becomes a PDF null.
    QPDFObjectHandle Value(const CValue& value)
    {
        switch (value.type) {
        case kPDFInt:
            return QPDFObjectHandle::newInteger(value.value.intValue);
        case kPDFFloat:
            return QPDFObjectHandle::newReal(RealText(value.value.floatValue));
        case kPDFBoolean:
            return QPDFObjectHandle::newBool(value.value.boolValue != 0);
        case kPDFString:
        case kPDFName: {
            // Strings and names share the same counted storage. A missing string object or missing
            // bytes give an empty text, and only names get a slash in front.
            const JTCChar* s = value.value.string;
            std::string bytes = s == nullptr || s->bytes == nullptr ? std::string()
                                                                    : std::string(s->bytes, static_cast<size_t>(s->length));
            return value.type == kPDFString ? QPDFObjectHandle::newString(bytes)
                                            : QPDFObjectHandle::newName("/" + bytes);
        }
        case kPDFDict: {
            QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
            const CDict* dict = value.value.dict;
            for (int32_t i = 0; dict != nullptr && i < dict->numElements; ++i) {
                // Dictionary entries without a key are skipped, whereas array items below are all
                // kept, because an item's position carries meaning.
                if (dict->keys[i] != nullptr) {
                    d.replaceKey(std::string("/") + dict->keys[i], Value(dict->theValues[i]));
                }
            }
            return d;
        }
        case kPDFArray: {
            QPDFObjectHandle a = QPDFObjectHandle::newArray();
            const CArray* array = value.value.array;
            for (int32_t i = 0; array != nullptr && i < array->numElements; ++i) {
                a.appendItem(Value(array->theValues[i]));
            }
            return a;
        }
        // A stream cannot be a direct object, so it is created in the target at once and the
        // handle placed in the parent refers to it. This is why Value needs the writer's target.
        case kPDFStream:
            return QPDFObjectHandle::newStream(&m_target, Pull(value.value.stream));
        default:
            return QPDFObjectHandle::newNull();
        }
    }

    // A stream's bytes: rewound, then read through its procedure.
    static std::string Pull(const CStream* stream)
    {
        std::string data;
        if (stream == nullptr || stream->read == nullptr || stream->data == nullptr) {
            return data;
        }
        // The stream may have been partly read before, so reading begins at position 0. It is put
        // back to 0 afterwards as well, which lets the same record be read or written again.
        stream->data->position = 0;
        char buffer[4096];
        for (;;) {
            int32_t n = stream->read(buffer, sizeof buffer, stream->data);
            // Zero ends the data, and so does a negative result; the bytes gathered up to then are
            // returned in both cases.
            if (n <= 0) {
                break;
            }
            // Caps the copy at the buffer size, so a procedure that reports more than it was asked
            // for cannot make append read past the buffer.
            data.append(buffer, static_cast<size_t>(n > 4096 ? 4096 : n));
        }
        stream->data->position = 0;
        return data;
    }

    // For elements whose keys travel solely in the extension. The member list is empty, so nothing
    // is held back. To write a member of such a record, give it a method of its own with a
    // matching key list.
    QPDFObjectHandle Plain(const JTExtension& extension)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Extension(d, extension, {});
        return d;
    }

    QPDFObjectHandle Address(const t_JTAddress& r) { return Plain(r.extension); }
    QPDFObjectHandle FontPolicy(const t_JTFontPolicy& r) { return Plain(r.extension); }
    QPDFObjectHandle Finishing(const t_JTFinishing& r) { return Plain(r.extension); }
    QPDFObjectHandle ZoneDetails(const t_JTColorantZoneDetails& r) { return Plain(r.extension); }
    QPDFObjectHandle MediaUsage(const t_JTMediaUsage& r) { return Plain(r.extension); }
    QPDFObjectHandle Rendering(const t_JTRendering& r) { return Plain(r.extension); }

    // The pattern followed by the element methods below: new dictionary, members, then Extension
    // with exactly the keys the members stand for.
    QPDFObjectHandle Audit(const t_JTAudit& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Put(d, "Author", r.author, &TicketWriter::Address);
        PutString(d, "Comment", r.comment, r.commentLength);
        PutString(d, "Date", r.date, r.dateLength);
        PutString(d, "Software", r.software, r.softwareLength);
        Extension(d, r.extension, {"Author", "Comment", "Date", "Software"});
        return d;
    }

    QPDFObjectHandle ColorantControl(const t_JTColorantControl& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        // Written out by hand because each alias record carries its own name and its value is an
        // array of names, while PutMap expects a separate name array and dictionaries as values.
        if (r.colorantAliases != nullptr && r.colorantAliasCount > 0) {
            QPDFObjectHandle aliases = QPDFObjectHandle::newDictionary();
            for (int32_t i = 0; i < r.colorantAliasCount; ++i) {
                const t_JTColorantAlias& alias = r.colorantAliases[i];
                if (alias.colorantName != nullptr) {
                    aliases.replaceKey(std::string("/") + alias.colorantName,
                                       NameArray(alias.aliases, alias.aliasCount));
                }
            }
            d.replaceKey("/ColorantAliases", aliases);
        }
        PutNames(d, "ColorantOrder", r.colorantOrder, r.colorantOrderCount);
        PutNames(d, "ColorantParams", r.colorantParams, r.colorantParamsCount);
        Extension(d, r.extension, {"ColorantAliases", "ColorantOrder", "ColorantParams"});
        return d;
    }

    QPDFObjectHandle DeviceColorant(const t_JTDeviceColorant& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        PutName(d, "ColorantName", r.colorantName);
        Extension(d, r.extension, {"ColorantName"});
        return d;
    }

    QPDFObjectHandle TrappingDetails(const t_JTTrappingDetails& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        // The colorant names come from the parallel array and become the keys; the ColorantName
        // inside each record is written separately by DeviceColorant.
        PutMap(d, "DeviceColorants", r.deviceColorantNames, r.deviceColorants, r.deviceColorantCount,
               &TicketWriter::DeviceColorant);
        PutString(d, "ColorantSetName", r.colorantSetName, r.colorantSetNameLength);
        PutNames(d, "TrappingOrder", r.trappingOrder, r.trappingOrderCount);
        Extension(d, r.extension, {"DeviceColorants", "ColorantSetName", "TrappingOrder"});
        return d;
    }

    QPDFObjectHandle Trapping(const t_JTTrapping& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Put(d, "TrappingDetails", r.trappingDetails, &TicketWriter::TrappingDetails);
        Extension(d, r.extension, {"TrappingDetails"});
        return d;
    }

    QPDFObjectHandle TrapRegions(const t_JTTrapRegions& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        // Here the key holds a single name, while Contents uses the same key for a dictionary of
        // parameter records.
        PutName(d, "TrappingParameters", r.trappingParams);
        PutFloatArrays(d, "TrapZone", r.trapZone, r.trapZoneArrayCnts, r.trapZoneCnt);
        Extension(d, r.extension, {"TrappingParameters", "TrapZone"});
        return d;
    }

    QPDFObjectHandle TrappingParams(const t_JTTrappingParams& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        PutMap(d, "ColorantZoneDetails", r.colorantZoneDetailsNames, r.colorantZoneDetails, r.colorantZoneDetailsCount,
               &TicketWriter::ZoneDetails);
        PutString(d, "HalftoneName", r.halftoneName, r.halftoneNameLength);
        Extension(d, r.extension, {"ColorantZoneDetails", "HalftoneName"});
        return d;
    }

    QPDFObjectHandle Media(const t_JTMedia& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        PutString(d, "Category", r.category, r.categoryLength);
        PutString(d, "Color", r.color, r.colorLength);
        Extension(d, r.extension, {"Category", "Color"});
        return d;
    }

    QPDFObjectHandle MediaSource(const t_JTMediaSource& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        // The key differs from the member: mediaClass is written as /Class, and it is the key that
        // belongs in the list for Extension.
        PutString(d, "Class", r.mediaClass, r.mediaClassLength);
        Put(d, "Medium", r.medium, &TicketWriter::Media);
        Extension(d, r.extension, {"Class", "Medium"});
        return d;
    }

    QPDFObjectHandle PlacedObject(const t_JTPlacedObject& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        // The matrix has no count of its own, so a non-null ctm must point to six floats.
        if (r.ctm != nullptr) {
            d.replaceKey("/CTM", Floats(r.ctm, 6));
        }
        PutFloatArrays(d, "SourceClipPath", r.sourceClipPath, r.sourceClipPathArrayCnts, r.sourceClipPathCnt);
        Extension(d, r.extension, {"CTM", "SourceClipPath"});
        return d;
    }

    QPDFObjectHandle Surface(const t_JTSurface& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Put(d, "ColorantControl", r.colorantControl, &TicketWriter::ColorantControl);
        PutArray(d, "PlacedObjects", r.placedObjects, r.placedObjectCount, &TicketWriter::PlacedObject);
        Extension(d, r.extension, {"ColorantControl", "PlacedObjects"});
        return d;
    }

    // Both sides go through Surface. The sheet's own ColorantControl is written beside those of
    // its surfaces; nothing is merged or inherited between levels here.
    QPDFObjectHandle Sheet(const t_JTSheet& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Put(d, "Back", r.back, &TicketWriter::Surface);
        Put(d, "ColorantControl", r.colorantControl, &TicketWriter::ColorantControl);
        Put(d, "Front", r.front, &TicketWriter::Surface);
        Put(d, "MediaSource", r.mediaSource, &TicketWriter::MediaSource);
        Put(d, "MediaUsage", r.mediaUsage, &TicketWriter::MediaUsage);
        Extension(d, r.extension, {"Back", "ColorantControl", "Front", "MediaSource", "MediaUsage"});
        return d;
    }

    QPDFObjectHandle Signature(const t_JTSignature& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Put(d, "ColorantControl", r.colorantControl, &TicketWriter::ColorantControl);
        PutArray(d, "Finishing", r.finishing, r.finishingCount, &TicketWriter::Finishing);
        Put(d, "MediaSource", r.mediaSource, &TicketWriter::MediaSource);
        Put(d, "MediaUsage", r.mediaUsage, &TicketWriter::MediaUsage);
        PutArray(d, "Sheets", r.sheets, r.sheetCount, &TicketWriter::Sheet);
        Extension(d, r.extension, {"ColorantControl", "Finishing", "MediaSource", "MediaUsage", "Sheets"});
        return d;
    }

    QPDFObjectHandle Layout(const t_JTLayout& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Put(d, "ColorantControl", r.colorantControl, &TicketWriter::ColorantControl);
        Put(d, "Finishing", r.finishing, &TicketWriter::Finishing);
        PutArray(d, "Signatures", r.signatures, r.signatureCount, &TicketWriter::Signature);
        Extension(d, r.extension, {"ColorantControl", "Finishing", "Signatures"});
        return d;
    }

    QPDFObjectHandle PageRange(const t_JTPageRange& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Put(d, "ColorantControl", r.colorantControl, &TicketWriter::ColorantControl);
        // File number 0 is a valid value, so the flag decides whether the key is present.
        if (r.jTFileKnown != 0) {
            d.replaceKey("/File", QPDFObjectHandle::newInteger(r.jTFile));
        }
        Put(d, "Rendering", r.rendering, &TicketWriter::Rendering);
        Extension(d, r.extension, {"ColorantControl", "File", "Rendering"});
        return d;
    }

    QPDFObjectHandle PlaneOrder(const t_JTPlaneOrder& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        PutNames(d, "Colorants", r.planes, r.planeCount);
        Extension(d, r.extension, {"Colorants"});
        return d;
    }

    // Gives one of two forms. A plain spec string wins and the other members are then ignored;
    // otherwise the result is a dictionary with whichever of the file system and platform entries
    // are set, possibly none. There is no Extension call, so the method can be static.
    static QPDFObjectHandle FileSpec(const t_JTFileSpec& spec)
    {
        if (spec.spec != nullptr) {
            return QPDFObjectHandle::newString(std::string(spec.spec, static_cast<size_t>(spec.specLength)));
        }
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        PutName(d, "FS", spec.fileSystem);
        PutString(d, "F", spec.fSpec, spec.fSpecLength);
        PutString(d, "Mac", spec.macSpec, spec.macSpecLength);
        PutString(d, "DOS", spec.dosSpec, spec.dosSpecLength);
        PutString(d, "Unix", spec.unixSpec, spec.unixSpecLength);
        return d;
    }

    QPDFObjectHandle JTFile(const t_JTJTFile& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        if (r.file != nullptr) {
            // kind chooses the form: 0 writes the file specification, 1 the name /MarksEmbedded,
            // and any other value the name /Follows.
            d.replaceKey("/File", r.file->kind == 0   ? FileSpec(r.file->spec)
                                  : r.file->kind == 1 ? QPDFObjectHandle::newName("/MarksEmbedded")
                                                      : QPDFObjectHandle::newName("/Follows"));
        }
        // The same steps as PutMap, repeated because FileSpec is static and does not fit the
        // member pointer that PutMap takes.
        if (r.filesDictionary != nullptr && r.filesDictionaryNames != nullptr && r.filesDictionaryCount > 0) {
            QPDFObjectHandle files = QPDFObjectHandle::newDictionary();
            for (int32_t i = 0; i < r.filesDictionaryCount; ++i) {
                if (r.filesDictionaryNames[i] != nullptr) {
                    files.replaceKey(std::string("/") + r.filesDictionaryNames[i], FileSpec(r.filesDictionary[i]));
                }
            }
            d.replaceKey("/FilesDictionary", files);
        }
        PutString(d, "FileType", r.fileType, r.fileTypeLength);
        PutArray(d, "PlaneOrders", r.planeOrders, r.planeOrderCount, &TicketWriter::PlaneOrder);
        Extension(d, r.extension, {"File", "FilesDictionary", "FileType", "PlaneOrders"});
        return d;
    }

    // Serves both the Documents and the MarkDocuments arrays of Contents, so a change here affects
    // both. The pageRanges member is written under the key /Pages.
    QPDFObjectHandle DocumentRecord(const t_JTDocument& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Put(d, "ColorantControl", r.colorantControl, &TicketWriter::ColorantControl);
        PutString(d, "Comment", r.comment, r.commentLength);
        PutArray(d, "Files", r.files, r.fileCount, &TicketWriter::JTFile);
        PutString(d, "Name", r.name, r.nameLength);
        PutArray(d, "Pages", r.pageRanges, r.pageRangeCount, &TicketWriter::PageRange);
        Put(d, "Rendering", r.rendering, &TicketWriter::Rendering);
        Extension(d, r.extension, {"ColorantControl", "Comment", "Files", "Name", "Pages", "Rendering"});
        return d;
    }

    QPDFObjectHandle Contents(const t_JTJobTicketContents& r)
    {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        Put(d, "ColorantControl", r.colorantControl, &TicketWriter::ColorantControl);
        PutArray(d, "Documents", r.documents, r.documentCount, &TicketWriter::DocumentRecord);
        Put(d, "Finishing", r.finishing, &TicketWriter::Finishing);
        Put(d, "FontPolicy", r.fontPolicy, &TicketWriter::FontPolicy);
        PutString(d, "JobName", r.jobName, r.jobNameLength);
        Put(d, "Layout", r.layout, &TicketWriter::Layout);
        PutArray(d, "MarkDocuments", r.markDocuments, r.markDocumentCount, &TicketWriter::DocumentRecord);
        Put(d, "MediaSource", r.mediaSource, &TicketWriter::MediaSource);
        Put(d, "MediaUsage", r.mediaUsage, &TicketWriter::MediaUsage);
        Put(d, "Rendering", r.rendering, &TicketWriter::Rendering);
        Put(d, "Trapping", r.trapping, &TicketWriter::Trapping);
        PutMap(d, "TrappingParameters", r.trappingParamsNames, r.trappingParams, r.trappingParamsCount,
               &TicketWriter::TrappingParams);
        PutArray(d, "TrapRegions", r.trapRegions, r.trapRegionCount, &TicketWriter::TrapRegions);
        // The list has to name each of the thirteen keys written above, including those whose
        // members may be null.
        Extension(d, r.extension,
                  {"ColorantControl", "Documents", "Finishing", "FontPolicy", "JobName", "Layout", "MarkDocuments",
                   "MediaSource", "MediaUsage", "Rendering", "Trapping", "TrappingParameters", "TrapRegions"});
        return d;
    }

    QPDF& m_target;
};

}  // namespace

// result is assigned only after the whole tree has been built, so it keeps its earlier value when
// an extension cannot be read. Only UnreadableExtension is turned into a status; other exceptions,
// such as those from qpdf or a failed allocation, pass through to the caller.
int32_t BuildJobTicket(QPDF& target, const t_JTJobTicket& jobTicket, QPDFObjectHandle& result)
{
    try {
        result = TicketWriter(target).JobTicket(jobTicket);
        return kJTWriteOK;
    } catch (const UnreadableExtension&) {
        return kJTWriteUnreadableExtension;
    }
}

}  // namespace jtlib

/*
 * Copies a job ticket from its PDF dictionary into a tree of C records. ReadJobTicket allocates
 * the root record and starts a TicketReader, whose methods each fill one kind of record and use
 * the Attach helpers to allocate and fill the records below it. Each dictionary that gets a record
 * of its own through these helpers is interned on the way down, so the record carries a handle
 * back to its source. Keys that are absent or of the wrong type are passed over without an error.
 */
#include <set>
#include <string>
#include <vector>

#include "jtlib/JTFree.h"
#include "private/iJT_CValues.h"
#include "private/iJT_Convert.h"
#include "private/iJT_TicketRecords.h"

namespace jtlib {
namespace {

// One element being read: its dictionary and its slot in the handle table.
struct Element {
    // Mutable so that non-const methods of the qpdf handle can be called on elements passed by
    // const reference.
    mutable QPDFObjectHandle dict;
    PDFHandle handle;
};

// The fill methods write only the fields they find in the PDF, so a missing key leaves in the
// record whatever Allocate put there.
template <typename Record>
Record* NewRecords(size_t count)
{
    return static_cast<Record*>(Allocate(count, sizeof(Record)));
}

// The fill methods share one signature, a source element and an already allocated record, so the
// helpers can take any of them as a member pointer. Their calls only lead downwards, from contents
// to layout, signature, sheet, surface and placed object, and no method leads back to itself. A
// PDF whose dictionaries refer to each other in a circle therefore cannot make the reading recurse
// without end.
class TicketReader {
public:
    explicit TicketReader(jtlib::Document& document) : m_document(document) {}

    // The root is the one element whose handle comes from the caller rather than from interning;
    // the slots of its children are found below that handle's slot.
    void JobTicket(const Element& e, t_JTJobTicket& r)
    {
        r.extension.pdDict = e.handle;
        r.audits = Array<t_JTAudit>(e, "A", r.auditCount, &TicketReader::Audit);
        r.contents = Array<t_JTJobTicketContents>(e, "Cn", r.contentsCount, &TicketReader::Contents);
        Scalar version{};
        // An integer 1 is stored as 1.0 and a real as it is, while a boolean is refused although
        // ReadScalar accepts it. The flag tells a version of 0 from a missing one.
        if (ReadScalar(e.dict.getKey("/Version"), version) && version.type != kPDFBoolean) {
            r.version = version.type == kPDFInt ? static_cast<float>(version.intValue) : version.floatValue;
            r.versionKnown = 1;
        }
    }

private:
    // The dictionary under the key, interned below the element.
    bool Child(const Element& e, const char* key, Element& child)
    {
        // Keys are passed without their slash throughout the reader: it is added here for qpdf,
        // and Intern adds its own for the path. Interning waits until the value is known to be a
        // dictionary, so a failed look-up takes no slot.
        QPDFObjectHandle value = e.dict.getKey(std::string("/") + key);
        if (!value.isDictionary()) {
            return false;
        }
        child.dict = value;
        child.handle = m_document.Intern(e.handle.object, std::string(key), value);
        return true;
    }

    template <typename Record>
    void Attach(Record*& member, const Element& e, const char* key, void (TicketReader::*fill)(const Element&, Record&))
    {
        Element child;
        if (!Child(e, key, child)) {
            return;
        }
        // The record is hung on its parent before it is filled, so that an exception from further
        // down does not lose the only pointer to it.
        member = NewRecords<Record>(1);
        (this->*fill)(child, *member);
    }

    // The dictionaries of an array; other elements are passed over.
    template <typename Record>
    void AttachArray(Record*& member, int32_t& count, const Element& e, const char* key,
                     void (TicketReader::*fill)(const Element&, Record&))
    {
        QPDFObjectHandle array = e.dict.getKey(std::string("/") + key);
        if (!array.isArray()) {
            return;
        }
        // The array takes a slot of its own because its elements are interned by index below it.
        // If the array gets slot 9, its first element has the path "[0" under parent 9.
        PDFHandle arrayHandle = m_document.Intern(e.handle.object, std::string(key), array);
        std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
        int32_t dicts = 0;
        // A first pass counts the dictionaries so that the records can be allocated as one block.
        // For an array of dictionary, number, dictionary the count is 2.
        for (auto& item : items) {
            dicts += item.isDictionary() ? 1 : 0;
        }
        // Without a dictionary in the array, the member and the count are left as they were.
        if (dicts == 0) {
            return;
        }
        member = NewRecords<Record>(static_cast<size_t>(dicts));
        count = dicts;
        int32_t n = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            if (!items[i].isDictionary()) {
                continue;
            }
            // The handle uses the position in the PDF array, the record the position among the
            // dictionaries. In the array of dictionary, number, dictionary, the third element is
            // interned as "[2" but fills record 1.
            Element child{items[i], m_document.Intern(arrayHandle.object, static_cast<uint32_t>(i), items[i])};
            (this->*fill)(child, member[n++]);
        }
    }

    // The same as AttachArray, but with the records as the result, null when the array is missing
    // or holds no dictionary. The count is still written through the reference.
    template <typename Record>
    Record* Array(const Element& e, const char* key, int32_t& count,
                  void (TicketReader::*fill)(const Element&, Record&))
    {
        Record* records = nullptr;
        AttachArray(records, count, e, key, fill);
        return records;
    }

    // A dictionary of sub-elements: parallel arrays of key names and
    // records, in key order.
    template <typename Record>
    void AttachMap(Record*& records, char**& names, int32_t& count, const Element& e, const char* key,
                   void (TicketReader::*fill)(const Element&, Record&))
    {
        Element map;
        if (!Child(e, key, map)) {
            return;
        }
        // Keys with other values are dropped before anything is allocated, so that names and
        // records have the same length and the same index means the same entry. qpdf returns the
        // keys as a sorted set, which gives the key order.
        std::vector<std::string> keys;
        for (const auto& k : map.dict.getKeys()) {
            if (map.dict.getKey(k).isDictionary()) {
                // The slash is cut off because the C name goes without it and Child puts it back:
                // "/Cyan" is listed as "Cyan" and looked up as "/Cyan" again.
                keys.push_back(k.substr(1));
            }
        }
        if (keys.empty()) {
            return;
        }
        names = NewRecords<char*>(keys.size());
        records = NewRecords<Record>(keys.size());
        // Set only once both arrays exist, so the count never covers an array that could not be
        // allocated.
        count = static_cast<int32_t>(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            names[i] = CopyName(keys[i].c_str());
            Element child;
            // The result needs no check, as the list holds only keys whose value has just been
            // seen to be a dictionary.
            Child(map, keys[i].c_str(), child);
            (this->*fill)(child, records[i]);
        }
    }

    // Accepts strings and names alike, so a ticket may use either form for a text value. On false
    // the output is left untouched.
    static bool Text(QPDFObjectHandle value, std::string& bytes)
    {
        if (value.isString()) {
            bytes = value.getStringValue();
            return true;
        }
        if (value.isName()) {
            bytes = value.getName().substr(1);
            return true;
        }
        return false;
    }

    // The length is returned beside the bytes because a PDF string may contain zero bytes, where a
    // C string would end early.
    static void String(const Element& e, const char* key, char*& bytes, int32_t& length)
    {
        std::string text;
        if (Text(e.dict.getKey(std::string("/") + key), text)) {
            bytes = CopyBytes(text.data(), text.size());
            length = static_cast<int32_t>(text.size());
        }
    }

    // For values that go into records without a length; anything but a string or name gives null.
    static char* Name(QPDFObjectHandle value)
    {
        std::string text;
        return Text(value, text) ? CopyName(text.c_str()) : nullptr;
    }

    static void Names(const Element& e, const char* key, char**& names, int32_t& count)
    {
        QPDFObjectHandle array = e.dict.getKey(std::string("/") + key);
        if (!array.isArray()) {
            return;
        }
        std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
        names = NewRecords<char*>(items.size());
        count = static_cast<int32_t>(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            // Unlike AttachArray, this keeps the positions: an item that is no text becomes a null
            // entry. [/Cyan 7 /Black] gives a count of 3 with "Cyan", null and "Black", so users
            // of the list have to expect nulls.
            names[i] = Name(items[i]);
        }
    }

    // The caller must have checked that the object is an array. The count is the number of items,
    // not of numbers: an item ReadScalar refuses keeps its place, and its value stays as
    // allocated. Integers are widened, so [0 612 0.5] gives 0.0, 612.0 and 0.5.
    static float* Floats(QPDFObjectHandle array, int32_t& count)
    {
        std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
        auto* values = NewRecords<float>(items.size());
        count = static_cast<int32_t>(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            Scalar number{};
            if (ReadScalar(items[i], number)) {
                values[i] = number.type == kPDFFloat ? number.floatValue : static_cast<float>(number.intValue);
            }
        }
        return values;
    }

    // Arrays of number arrays (trap zones, clip paths).
    static void FloatArrays(const Element& e, const char* key, float**& arrays, int32_t*& counts, int32_t& count)
    {
        QPDFObjectHandle outer = e.dict.getKey(std::string("/") + key);
        if (!outer.isArray()) {
            return;
        }
        std::vector<QPDFObjectHandle> items = outer.getArrayAsVector();
        // Two parallel arrays, as the inner arrays may differ in length. [[0 0 10 10] 5 [1 2]]
        // gives a count of 3, with inner counts of 4 and 2 at indexes 0 and 2; index 1 is not
        // written, because 5 is no array.
        arrays = NewRecords<float*>(items.size());
        counts = NewRecords<int32_t>(items.size());
        count = static_cast<int32_t>(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].isArray()) {
                arrays[i] = Floats(items[i], counts[i]);
            }
        }
    }

    // A file specification is either a plain string, stored whole in spec, or a dictionary with
    // one entry per platform, stored in the other fields. For any other object the record stays as
    // allocated.
    static void FileSpec(QPDFObjectHandle value, t_JTFileSpec& spec)
    {
        std::string text;
        if (value.isString()) {
            text = value.getStringValue();
            spec.spec = CopyBytes(text.data(), text.size());
            spec.specLength = static_cast<int32_t>(text.size());
            return;
        }
        if (!value.isDictionary()) {
            return;
        }
        spec.fileSystem = Name(value.getKey("/FS"));
        // This element exists only so that String can be used, which reads the dictionary and
        // ignores the handle; no slot is taken for a file specification.
        Element e{value, PDFHandle{}};
        String(e, "F", spec.fSpec, spec.fSpecLength);
        String(e, "Mac", spec.macSpec, spec.macSpecLength);
        String(e, "DOS", spec.dosSpec, spec.dosSpecLength);
        String(e, "Unix", spec.unixSpec, spec.unixSpecLength);
    }

    // For records of which only the handle is filled in; their other keys can be reached through
    // it. The wrappers below are needed because the helpers expect a method for the exact record
    // type.
    void Plain(const Element& e, JTExtension& extension) { extension.pdDict = e.handle; }

    void Address(const Element& e, t_JTAddress& r) { Plain(e, r.extension); }
    void FontPolicy(const Element& e, t_JTFontPolicy& r) { Plain(e, r.extension); }
    void Finishing(const Element& e, t_JTFinishing& r) { Plain(e, r.extension); }
    void ZoneDetails(const Element& e, t_JTColorantZoneDetails& r) { Plain(e, r.extension); }
    void MediaUsage(const Element& e, t_JTMediaUsage& r) { Plain(e, r.extension); }
    void Rendering(const Element& e, t_JTRendering& r) { Plain(e, r.extension); }

    // The date is copied as raw bytes and is not parsed.
    void Audit(const Element& e, t_JTAudit& r)
    {
        r.extension.pdDict = e.handle;
        Attach(r.author, e, "Author", &TicketReader::Address);
        String(e, "Comment", r.comment, r.commentLength);
        String(e, "Date", r.date, r.dateLength);
        String(e, "Software", r.software, r.softwareLength);
    }

    void ColorantControl(const Element& e, t_JTColorantControl& r)
    {
        r.extension.pdDict = e.handle;
        Element aliases;
        if (Child(e, "ColorantAliases", aliases)) {
            std::vector<std::string> keys;
            // Unlike AttachMap, this lists every key whatever its value. A key whose value is no
            // array still gets a record with its name, only without aliases.
            for (const auto& k : aliases.dict.getKeys()) {
                keys.push_back(k.substr(1));
            }
            if (!keys.empty()) {
                r.colorantAliases = NewRecords<t_JTColorantAlias>(keys.size());
                r.colorantAliasCount = static_cast<int32_t>(keys.size());
                for (size_t i = 0; i < keys.size(); ++i) {
                    t_JTColorantAlias& alias = r.colorantAliases[i];
                    alias.colorantName = CopyName(keys[i].c_str());
                    // The element is the alias dictionary itself, since Names looks up the key in
                    // it. With /Spot [/A /B] the record gets the name "Spot" and two aliases.
                    Element list{aliases.dict, aliases.handle};
                    Names(list, keys[i].c_str(), alias.aliases, alias.aliasCount);
                }
            }
        }
        Names(e, "ColorantOrder", r.colorantOrder, r.colorantOrderCount);
        Names(e, "ColorantParams", r.colorantParams, r.colorantParamsCount);
    }

    void DeviceColorant(const Element& e, t_JTDeviceColorant& r)
    {
        r.extension.pdDict = e.handle;
        // Read from the dictionary's own entry, independently of the key under which AttachMap
        // lists this record, so the two names may differ.
        r.colorantName = Name(e.dict.getKey("/ColorantName"));
    }

    void TrappingDetails(const Element& e, t_JTTrappingDetails& r)
    {
        r.extension.pdDict = e.handle;
        AttachMap(r.deviceColorants, r.deviceColorantNames, r.deviceColorantCount, e, "DeviceColorants",
                  &TicketReader::DeviceColorant);
        String(e, "ColorantSetName", r.colorantSetName, r.colorantSetNameLength);
        Names(e, "TrappingOrder", r.trappingOrder, r.trappingOrderCount);
    }

    void Trapping(const Element& e, t_JTTrapping& r)
    {
        r.extension.pdDict = e.handle;
        Attach(r.trappingDetails, e, "TrappingDetails", &TicketReader::TrappingDetails);
    }

    void TrapRegions(const Element& e, t_JTTrapRegions& r)
    {
        r.extension.pdDict = e.handle;
        // Only the name is copied; no look-up of the parameters it stands for takes place here.
        r.trappingParams = Name(e.dict.getKey("/TrappingParameters"));
        FloatArrays(e, "TrapZone", r.trapZone, r.trapZoneArrayCnts, r.trapZoneCnt);
    }

    void TrappingParams(const Element& e, t_JTTrappingParams& r)
    {
        r.extension.pdDict = e.handle;
        AttachMap(r.colorantZoneDetails, r.colorantZoneDetailsNames, r.colorantZoneDetailsCount, e,
                  "ColorantZoneDetails", &TicketReader::ZoneDetails);
        String(e, "HalftoneName", r.halftoneName, r.halftoneNameLength);
    }

    void Media(const Element& e, t_JTMedia& r)
    {
        r.extension.pdDict = e.handle;
        String(e, "Category", r.category, r.categoryLength);
        String(e, "Color", r.color, r.colorLength);
    }

    void MediaSource(const Element& e, t_JTMediaSource& r)
    {
        r.extension.pdDict = e.handle;
        String(e, "Class", r.mediaClass, r.mediaClassLength);
        Attach(r.medium, e, "Medium", &TicketReader::Media);
    }

    void PlacedObject(const Element& e, t_JTPlacedObject& r)
    {
        r.extension.pdDict = e.handle;
        QPDFObjectHandle ctm = e.dict.getKey("/CTM");
        // The record has no field for the length, so ctm is filled only from an array of exactly
        // six items. The count Floats reports is therefore dropped.
        if (ctm.isArray() && ctm.getArrayNItems() == 6) {
            int32_t six = 0;
            r.ctm = Floats(ctm, six);
        }
        FloatArrays(e, "SourceClipPath", r.sourceClipPath, r.sourceClipPathArrayCnts, r.sourceClipPathCnt);
    }

    void Surface(const Element& e, t_JTSurface& r)
    {
        r.extension.pdDict = e.handle;
        Attach(r.colorantControl, e, "ColorantControl", &TicketReader::ColorantControl);
        AttachArray(r.placedObjects, r.placedObjectCount, e, "PlacedObjects", &TicketReader::PlacedObject);
    }

    // Keys such as ColorantControl and MediaSource occur on several levels. Each level records
    // only what its own dictionary holds, and nothing is inherited from above. A PDF object shared
    // by two levels is copied into two records with two handles, because slots go by path.
    void Sheet(const Element& e, t_JTSheet& r)
    {
        r.extension.pdDict = e.handle;
        Attach(r.back, e, "Back", &TicketReader::Surface);
        Attach(r.colorantControl, e, "ColorantControl", &TicketReader::ColorantControl);
        Attach(r.front, e, "Front", &TicketReader::Surface);
        Attach(r.mediaSource, e, "MediaSource", &TicketReader::MediaSource);
        Attach(r.mediaUsage, e, "MediaUsage", &TicketReader::MediaUsage);
    }

    void Signature(const Element& e, t_JTSignature& r)
    {
        r.extension.pdDict = e.handle;
        Attach(r.colorantControl, e, "ColorantControl", &TicketReader::ColorantControl);
        // An array of dictionaries here, whereas Layout and Contents read a single dictionary
        // under the same key.
        AttachArray(r.finishing, r.finishingCount, e, "Finishing", &TicketReader::Finishing);
        Attach(r.mediaSource, e, "MediaSource", &TicketReader::MediaSource);
        Attach(r.mediaUsage, e, "MediaUsage", &TicketReader::MediaUsage);
        AttachArray(r.sheets, r.sheetCount, e, "Sheets", &TicketReader::Sheet);
    }

    void Layout(const Element& e, t_JTLayout& r)
    {
        r.extension.pdDict = e.handle;
        Attach(r.colorantControl, e, "ColorantControl", &TicketReader::ColorantControl);
        Attach(r.finishing, e, "Finishing", &TicketReader::Finishing);
        AttachArray(r.signatures, r.signatureCount, e, "Signatures", &TicketReader::Signature);
    }

    void PageRange(const Element& e, t_JTPageRange& r)
    {
        r.extension.pdDict = e.handle;
        Attach(r.colorantControl, e, "ColorantControl", &TicketReader::ColorantControl);
        Scalar file{};
        // Only an integer counts: a real such as 1.0 is refused, and so is an integer beyond 32
        // bits, which ReadScalar reports as a float. The flag tells file 0 from no file.
        if (ReadScalar(e.dict.getKey("/File"), file) && file.type == kPDFInt) {
            r.jTFile = file.intValue;
            r.jTFileKnown = 1;
        }
        Attach(r.rendering, e, "Rendering", &TicketReader::Rendering);
    }

    void PlaneOrder(const Element& e, t_JTPlaneOrder& r)
    {
        r.extension.pdDict = e.handle;
        Names(e, "Colorants", r.planes, r.planeCount);
    }

    void JTFile(const Element& e, t_JTJTFile& r)
    {
        r.extension.pdDict = e.handle;
        // Three outcomes: a string or dictionary fills spec and leaves kind alone, the name
        // /MarksEmbedded sets kind to 1, and any other non-null value, such as a number, sets it
        // to 2. When the key is missing, no holder is allocated.
        QPDFObjectHandle file = e.dict.getKey("/File");
        if (file.isString() || file.isDictionary()) {
            r.file = NewRecords<t_JTFileHolder>(1);
            FileSpec(file, r.file->spec);
        } else if (!file.isNull()) {
            r.file = NewRecords<t_JTFileHolder>(1);
            r.file->kind = file.isName() && file.getName() == "/MarksEmbedded" ? 1 : 2;
        }
        QPDFObjectHandle files = e.dict.getKey("/FilesDictionary");
        if (files.isDictionary() && !files.getKeys().empty()) {
            std::set<std::string> keys = files.getKeys();
            // Names and specifications are parallel arrays in the sorted order of the keys. A
            // value that is neither string nor dictionary still takes up an entry, with only its
            // name filled in.
            r.filesDictionaryNames = NewRecords<char*>(keys.size());
            r.filesDictionary = NewRecords<t_JTFileSpec>(keys.size());
            r.filesDictionaryCount = static_cast<int32_t>(keys.size());
            size_t i = 0;
            for (const auto& k : keys) {
                r.filesDictionaryNames[i] = CopyName(k.substr(1).c_str());
                FileSpec(files.getKey(k), r.filesDictionary[i]);
                ++i;
            }
        }
        String(e, "FileType", r.fileType, r.fileTypeLength);
        AttachArray(r.planeOrders, r.planeOrderCount, e, "PlaneOrders", &TicketReader::PlaneOrder);
    }

    // Serves both the Documents and the MarkDocuments of a ticket's contents.
    void DocumentRecord(const Element& e, t_JTDocument& r)
    {
        r.extension.pdDict = e.handle;
        Attach(r.colorantControl, e, "ColorantControl", &TicketReader::ColorantControl);
        String(e, "Comment", r.comment, r.commentLength);
        AttachArray(r.files, r.fileCount, e, "Files", &TicketReader::JTFile);
        String(e, "Name", r.name, r.nameLength);
        AttachArray(r.pageRanges, r.pageRangeCount, e, "Pages", &TicketReader::PageRange);
        Attach(r.rendering, e, "Rendering", &TicketReader::Rendering);
    }

    void Contents(const Element& e, t_JTJobTicketContents& r)
    {
        r.extension.pdDict = e.handle;
        Attach(r.colorantControl, e, "ColorantControl", &TicketReader::ColorantControl);
        AttachArray(r.documents, r.documentCount, e, "Documents", &TicketReader::DocumentRecord);
        Attach(r.finishing, e, "Finishing", &TicketReader::Finishing);
        Attach(r.fontPolicy, e, "FontPolicy", &TicketReader::FontPolicy);
        String(e, "JobName", r.jobName, r.jobNameLength);
        Attach(r.layout, e, "Layout", &TicketReader::Layout);
        AttachArray(r.markDocuments, r.markDocumentCount, e, "MarkDocuments", &TicketReader::DocumentRecord);
        Attach(r.mediaSource, e, "MediaSource", &TicketReader::MediaSource);
        Attach(r.mediaUsage, e, "MediaUsage", &TicketReader::MediaUsage);
        Attach(r.rendering, e, "Rendering", &TicketReader::Rendering);
        Attach(r.trapping, e, "Trapping", &TicketReader::Trapping);
        AttachMap(r.trappingParams, r.trappingParamsNames, r.trappingParamsCount, e, "TrappingParameters",
                  &TicketReader::TrappingParams);
        AttachArray(r.trapRegions, r.trapRegionCount, e, "TrapRegions", &TicketReader::TrapRegions);
    }

    // Needed for interning; the document has to outlive the reader.
    jtlib::Document& m_document;
};

}  // namespace

// The handle must name an existing slot of this document that holds the ticket's dictionary, as
// the object is used without a check. The caller owns the returned tree.
t_JTJobTicket* ReadJobTicket(Document& document, PDFHandle ticket)
{
    QPDFObjectHandle* dict = document.Object(ticket.object);
    // Allocated outside the try block, since there is nothing to release if this first allocation
    // fails.
    auto* jobTicket = NewRecords<t_JTJobTicket>(1);
    try {
        TicketReader reader(document);
        reader.JobTicket(Element{*dict, ticket}, *jobTicket);
    } catch (...) {
        // The partly filled ticket is released before the exception goes on, so the caller gets
        // either a finished ticket or an exception. Slots interned so far stay in the document and
        // are found again on a second attempt.
        JTFreeFullJobTicket(jobTicket);
        throw;
    }
    return jobTicket;
}

}  // namespace jtlib

#pragma once
// The open documents and their handle tables. A handle is (document number,
// slot): document numbers count up from 1 and are never reused, so a handle
// of a closed document can never reach another document; slots count up
// from 1 within a document. The object reached along one path (parent
// slot and key, or parent slot and index) always gets the same slot, so
// repeated look-ups do not grow the table. Callers hold the library lock.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <deque>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "jtlib/JTValues.h"

namespace jtlib {

class Document {
public:
    Document(uint32_t number, std::unique_ptr<QPDF> pdf);

    uint32_t Number() const { return m_number; }
    QPDF& Pdf() { return *m_pdf; }

    // The handle of the object reached from the parent slot (0 for the
    // document itself) by a key or an index.
    PDFHandle Intern(uint32_t parent, const std::string& key, const QPDFObjectHandle& object);
    PDFHandle Intern(uint32_t parent, uint32_t index, const QPDFObjectHandle& object);

    // Null when the slot does not exist.
    QPDFObjectHandle* Object(uint32_t slot);
    // The bytes of the string or name in the slot, read once; null when the
    // slot holds neither.
    const std::string* Bytes(uint32_t slot);

private:
    struct Slot {
        QPDFObjectHandle object;
        std::unique_ptr<std::string> bytes;
    };
    PDFHandle InternPath(uint32_t parent, std::string path, const QPDFObjectHandle& object);

    uint32_t m_number;
    std::unique_ptr<QPDF> m_pdf;
    std::deque<Slot> m_slots;  // a deque: slots never move, so pointers to them stay valid
    std::map<std::pair<uint32_t, std::string>, uint32_t> m_paths;
};

class DocumentTable {
public:
    static DocumentTable& Instance();

    Document& Add(std::unique_ptr<QPDF> pdf);
    void Remove(uint32_t number);
    Document* Find(uint32_t number);
    // The document and object a handle names, or null.
    QPDFObjectHandle* Resolve(PDFHandle handle, Document** document);

private:
    uint32_t m_next = 1;
    std::map<uint32_t, std::unique_ptr<Document>> m_documents;
};

}  // namespace jtlib

/*
 * Turns objects inside open PDFs into handles made of two numbers, and such handles back into
 * objects. Interning looks up the parent slot and path step first and adds a slot only when that
 * pair is new. Resolving goes from document number to document, then from slot to object, and
 * gives null when either step finds nothing.
 */
#include "private/iJT_DocumentTable.h"

#include <stdexcept>

namespace jtlib {

Document::Document(uint32_t number, std::unique_ptr<QPDF> pdf) : m_number(number), m_pdf(std::move(pdf)) {}

PDFHandle Document::Intern(uint32_t parent, const std::string& key, const QPDFObjectHandle& object)
{
    // The leading character keeps keys and indexes apart: key "3" is stored as "/3", index 3 as
    // "[3".
    return InternPath(parent, "/" + key, object);
}

PDFHandle Document::Intern(uint32_t parent, uint32_t index, const QPDFObjectHandle& object)
{
    return InternPath(parent, "[" + std::to_string(index), object);
}

PDFHandle Document::InternPath(uint32_t parent, std::string path, const QPDFObjectHandle& object)
{
    auto key = std::make_pair(parent, std::move(path));
    auto found = m_paths.find(key);
    if (found != m_paths.end()) {
        return PDFHandle{m_number, found->second};
    }
    // Checked before the push because the slot number is the new size and has to fit 32 bits.
    if (m_slots.size() >= UINT32_MAX - 1) {
        throw std::length_error("handle table full");
    }
    m_slots.push_back(Slot{object, nullptr});
    auto slot = static_cast<uint32_t>(m_slots.size());
    m_paths.emplace(std::move(key), slot);
    return PDFHandle{m_number, slot};
}

QPDFObjectHandle* Document::Object(uint32_t slot)
{
    if (slot == 0 || slot > m_slots.size()) {
        return nullptr;
    }
    return &m_slots[slot - 1].object;
}

const std::string* Document::Bytes(uint32_t slot)
{
    QPDFObjectHandle* object = Object(slot);
    if (object == nullptr) {
        return nullptr;
    }
    Slot& entry = m_slots[slot - 1];
    // Copied on the first request; later calls return the same pointer, which lasts as long as the
    // document.
    if (!entry.bytes) {
        if (object->isString()) {
            entry.bytes = std::make_unique<std::string>(object->getStringValue());
        } else if (object->isName()) {
            // Names read without their leading slash, #xx escapes decoded.
            entry.bytes = std::make_unique<std::string>(object->getName().substr(1));
        } else {
            return nullptr;
        }
    }
    return entry.bytes.get();
}

DocumentTable& DocumentTable::Instance()
{
    // Never destroyed: documents still open at exit would otherwise be
    // torn down after qpdf's own statics.
    static DocumentTable* table = new DocumentTable;
    return *table;
}

Document& DocumentTable::Add(std::unique_ptr<QPDF> pdf)
{
    // After number 4294967295 the counter wraps to 0, and from then on Add fails rather than reuse
    // a number.
    if (m_next == 0) {
        throw std::length_error("document numbers exhausted");
    }
    uint32_t number = m_next++;
    auto document = std::make_unique<Document>(number, std::move(pdf));
    Document& added = *document;
    m_documents.emplace(number, std::move(document));
    return added;
}

void DocumentTable::Remove(uint32_t number)
{
    m_documents.erase(number);
}

Document* DocumentTable::Find(uint32_t number)
{
    auto found = m_documents.find(number);
    return found == m_documents.end() ? nullptr : found->second.get();
}

QPDFObjectHandle* DocumentTable::Resolve(PDFHandle handle, Document** document)
{
    Document* owner = Find(handle.document);
    if (owner == nullptr) {
        return nullptr;
    }
    // Set as soon as the document is found, even if the slot then turns out not to exist.
    if (document != nullptr) {
        *document = owner;
    }
    return owner->Object(handle.object);
}

}  // namespace jtlib

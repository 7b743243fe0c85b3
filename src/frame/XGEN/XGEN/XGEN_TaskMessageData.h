#pragma once
// One numbered message about a task, from a processor to the coordinator:
// a catalogue code, up to ten wide parameters ({0} to {9} in the
// catalogue's text), an optional object (kind and id), a one-digit
// severity and flag, and a narrow text. Serialize gives the byte form the
// coordinator reads (at most 5000 bytes, with zero bytes inside: pass it
// on with its length).
#include <cstdint>
#include <string>
#include <vector>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XGEN_TaskMessageData {
public:
    static constexpr size_t kMaxParameters = 10;
    static constexpr size_t kMaxBytes = 5000;

    XGEN_TaskMessageData();
    XGEN_TaskMessageData(const XGEN_TaskMessageData& other);
    XGEN_TaskMessageData& operator=(const XGEN_TaskMessageData& other);
    ~XGEN_TaskMessageData();

    const RWCString& GetText() const { return m_text; }
    // The processors leave the text empty; the coordinator reads it first.
    void SetText(const RWCString& text) { m_text = text; }
    int32_t GetCode() const { return m_code; }
    void SetCode(int32_t code) { m_code = code; }
    int32_t GetSeverity() const { return m_severity; }
    void SetSeverity(int32_t severity) { m_severity = severity; }
    int32_t GetObjectKind() const { return m_objectKind; }
    void SetObjectKind(int32_t kind) { m_objectKind = kind; }
    const COMN_Guid& GetId() const { return m_id; }
    void SetId(const COMN_Guid& id) { m_id = id; }
    int32_t GetFlag() const { return m_flag; }
    void SetFlag(int32_t flag) { m_flag = flag; }

    size_t NumberOfParameters() const { return m_parameters.size(); }
    // An index at or past the count is reported and gives an empty text.
    void GetParameter(RWWString& out, unsigned index) const;
    // Appends while fewer than ten are held; a further one is dropped with
    // a warning naming the code and the text.
    void AddParameter(const RWWString& text);
    void AddParameter(const std::wstring& text);
    void AddParameter(const wchar_t* text);
    void AddParameter(int32_t value, int radix);
    void AddParameter(uint32_t value, int radix);
    void AddParameter(uint64_t value, int radix);
    // No limit applies here; Serialize sends the first ten.
    void SetParameters(const std::vector<RWWString>& parameters) { m_parameters = parameters; }
    std::vector<RWWString>& GetParams() { return m_parameters; }
    const std::vector<RWWString>& GetParams() const { return m_parameters; }
    void ClearParams() { m_parameters.clear(); }

    // The byte form; throws COMN_Exception XGEN_MSG_TASK_MESSAGE_TOO_LONG
    // when it does not fit in 5000 bytes.
    RWCString& Serialize(RWCString& out) const;

private:
    RWCString m_text;
    int32_t m_code = 0;
    int32_t m_severity = 3;
    int32_t m_objectKind = 0;
    COMN_Guid m_id;
    int32_t m_flag = 0;
    std::vector<RWWString> m_parameters;
};

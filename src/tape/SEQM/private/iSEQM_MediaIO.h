#pragma once
// What the parts of the sequential media I/O share.
#include "SEQM/SEQM_StreamBuffer.h"

// Flushes the stream on every way out of a scope (a failed flush is left
// to the caller's own flush, which reports it).
class iSEQM_FlushOnExit {
public:
    explicit iSEQM_FlushOnExit(SEQM_StreamBuffer& stream) : m_stream(stream) {}
    ~iSEQM_FlushOnExit()
    {
        if (m_stream.isOpen()) {
            static_cast<void>(m_stream.Flush());
        }
    }
    iSEQM_FlushOnExit(const iSEQM_FlushOnExit&) = delete;
    iSEQM_FlushOnExit& operator=(const iSEQM_FlushOnExit&) = delete;

private:
    SEQM_StreamBuffer& m_stream;
};

// Registers a listener for the stream's file marks for one scope.
class iSEQM_FileMarkListening {
public:
    iSEQM_FileMarkListening(SEQM_StreamBuffer& stream, SEQM_FileMarkCallback* listener)
        : m_stream(stream), m_listener(listener)
    {
        m_stream.AddFileMarkCallback(m_listener);
    }
    ~iSEQM_FileMarkListening() { Stop(); }
    void Stop()
    {
        if (m_listener != nullptr) {
            m_stream.RemoveFileMarkCallback(m_listener);
            m_listener = nullptr;
        }
    }
    iSEQM_FileMarkListening(const iSEQM_FileMarkListening&) = delete;
    iSEQM_FileMarkListening& operator=(const iSEQM_FileMarkListening&) = delete;

private:
    SEQM_StreamBuffer& m_stream;
    SEQM_FileMarkCallback* m_listener;
};

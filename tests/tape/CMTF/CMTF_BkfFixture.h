#pragma once
// A .bkf file on a scratch folder opened through the stream buffer, with
// its own registry store and log, and the Python decoder's reading of it.
#include <gtest/gtest.h>

#include <string>

#include "CMTF/CMTF_SoftFileMarkBlock.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Windows.h"

class CmtfBkfTest : public ::testing::Test {
protected:
    std::string File() const { return m_dir.file("a.bkf"); }
    void OpenForWrite() { Open(2); }
    void OpenForRead() { Open(1); }
    void MarkAndClose()
    {
        ASSERT_EQ(m_stream.WriteFileMark(m_mark), 0u);
        ASSERT_EQ(m_stream.Close(), 0u);
    }
    std::string Decode()
    {
        testsupport::ChildResult result = testsupport::RunChild({"/usr/bin/python3", MTF_DECODER, File()});
        EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
        return result.output;
    }

    testsupport::TempDir m_dir;
    RegistryTestStore m_registry;
    testsupport::ScopedEnv m_log{"VELMO_LOG_FILE", m_dir.file("log.txt")};
    SEQM_StreamBuffer m_stream{SEQM_DeviceKindDisk};
    CMTF_SoftFileMarkBlock m_mark{1024, 1024};

private:
    void Open(DWORD mode)
    {
        DWORD blockSize = 0;
        ASSERT_EQ(m_stream.Open(PlatformUtf8ToWide(File()).c_str(), &blockSize, mode), 0u);
    }
};

// Restoring over an online file: the restored file and its forks replace
// the online ones only after a whole read with the recorded CRC; any other
// end leaves the online file, its companion and the folder as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "FLSY/FLSY_BkWriteAppleDouble.h"
#include "FLSY/FLSY_BkWriteHelios.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "FLSY/FLSY_FileInfo.h"
#include "FLSY/FLSY_RestoreTarget.h"
#include "FLSY/FLSY_TemporaryNames.h"
#include "FLSY_TestStreams.h"
#include "LFIL/LFIL_PathName.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

using namespace flsytest;

namespace {

uint64_t Ticks(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

uint32_t Crc(const std::string& bytes)
{
    return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::unique_ptr<FLSY_BackupWrite> WriterFor(FLSY_BackupFactory::Kind kind)
{
    switch (kind) {
    case FLSY_BackupFactory::KindAppleDouble:
        return std::make_unique<FLSY_BkWriteAppleDouble>();
    case FLSY_BackupFactory::KindHelios:
        return std::make_unique<FLSY_BkWriteHelios>();
    default:
        return std::make_unique<FLSY_BkWriteSFM>();
    }
}

// Every file below the folder (relative name -> content), companions and
// ".rsrc" included.
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[std::filesystem::relative(entry.path(), folder).string()] =
                testsupport::ReadFile(entry.path().string());
        }
    }
    return files;
}

struct Kind {
    const char* name;
    FLSY_BackupFactory::Kind kind;
    std::string companion;  // the online file's companion, relative; empty: forks in the file
};

const Kind kKinds[] = {
    {"named streams", FLSY_BackupFactory::KindNamedStreams, ""},
    {"AppleDouble", FLSY_BackupFactory::KindAppleDouble, "._f"},
    {"Helios", FLSY_BackupFactory::KindHelios, ".rsrc/f"},
};

// The online file "f" with an old companion where the kind keeps one.
void SetUpOnline(const testsupport::TempDir& m_dir, const Kind& kind)
{
    std::filesystem::create_directories(m_dir.file(".rsrc"));
    testsupport::WriteFile(m_dir.file("f"), "old data");
    if (!kind.companion.empty()) {
        testsupport::WriteFile(m_dir.file(kind.companion), std::string(64, '\x11'));
    }
}

// Writes the stream to the target's temporary name as a retrieve does;
// answers the writer's CRC. folder holds the online file.
uint32_t WriteTemporary(const std::string& folder, const Kind& kind, FLSY_RestoreTarget& target,
                        const std::string& stream)
{
    if (kind.kind == FLSY_BackupFactory::KindHelios) {
        // The resource file the Helios server makes for a new file.
        const std::string name = std::filesystem::path(PlatformWideToUtf8(target.GetTemporaryPath())).filename();
        testsupport::WriteFile(folder + "/.rsrc/" + name, std::string(64, '\x22'));
    }
    std::unique_ptr<FLSY_BackupWrite> writer = WriterFor(kind.kind);
    writer->Open(target.GetTemporary(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    EXPECT_EQ(writer->GetLastError(), 0u);
    WriteStream(*writer, stream, 7);
    writer->Finish();
    EXPECT_EQ(writer->GetLastError(), 0u);
    return writer->GetCRC();
}

class Restore : public testing::Test {
protected:
    testsupport::TempDir m_dir;
};

const std::string kStream = Data("new data") + Named(L"AFP_Resource", "new fork");

}  // namespace

TEST_F(Restore, AWholeReadWithTheRecordedCrcReplacesTheFileAndItsCompanion)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        testsupport::TempDir m_dir;  // a fresh folder per kind
        SetUpOnline(m_dir, kind);
        FLSY_RestoreTarget target(W(m_dir.file("f")), kind.kind);
        EXPECT_EQ(PlatformWideToUtf8(LFIL_PathName(target.GetTemporaryPath()).GetDirectory()), m_dir.path() + "/");
        const uint32_t crc = WriteTemporary(m_dir.path(), kind, target, kStream);
        ASSERT_EQ(crc, Crc("new datanew fork"));

        EXPECT_EQ(target.Finish(true, crc, Crc("new datanew fork")), FLSY_RestoreTarget::Restored);
        std::map<std::string, std::string> tree = Tree(m_dir.path());
        EXPECT_EQ(tree["f"], "new data");
        if (kind.companion.empty()) {
            EXPECT_EQ(tree.size(), 1u) << "nothing left beside the file";
            EXPECT_EQ(Attribute(m_dir.file("f"), "user.DosStream.AFP_Resource:$DATA"), std::string("new fork\0", 9));
        } else {
            EXPECT_EQ(tree.size(), 2u) << "nothing left beside the file and its companion";
            ASSERT_TRUE(tree.count(kind.companion));
            EXPECT_NE(tree[kind.companion].find("new fork"), std::string::npos);
        }
    }
}

// The information a restore reads through the file it put in place is what
// a fresh open of the online name reads: the restored file's identity,
// size, times (the set last-write time to the 100 ns) and attributes, not
// those held of the file it replaced, nor those of its temporary (hidden)
// name; the archived attributes, hidden among them, are the file's.
TEST_F(Restore, TheRestoredFilesInformationIsWhatAFreshOpenOfItsNameReads)
{
    const DWORD archivedAttributes[] = {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    for (const Kind& kind : kKinds) {
        for (const DWORD archived : archivedAttributes) {
            SCOPED_TRACE(std::string(kind.name) + ", archived attributes " + std::to_string(archived));
            testsupport::TempDir dir;
            SetUpOnline(dir, kind);
            FLSY_FileInfo held(W(dir.file("f")).c_str());
            BY_HANDLE_FILE_INFORMATION old{};
            held.GetInformation(old);

            FLSY_RestoreTarget target(W(dir.file("f")), kind.kind);
            std::unique_ptr<FLSY_BackupWrite> writer = WriterFor(kind.kind);
            writer->Open(target.GetTemporary(), archived, false, true, true, nullptr);
            ASSERT_EQ(writer->GetLastError(), 0u);
            const FILETIME written{0x12345677u, 0x01D9A000u};
            writer->SetFileTimes(written, written, written);
            WriteStream(*writer, Data("restored, longer than before"), 7);
            writer->Finish();
            const uint32_t crc = writer->GetCRC();
            writer.reset();
            ASSERT_EQ(target.Finish(true, crc, crc, &held), FLSY_RestoreTarget::Restored);

            BY_HANDLE_FILE_INFORMATION restored{};
            held.GetInformation(restored);
            BY_HANDLE_FILE_INFORMATION fresh{};
            FLSY_FileInfo(W(dir.file("f")).c_str()).GetInformation(fresh);
            EXPECT_NE(restored.nFileIndexLow, old.nFileIndexLow) << "not the replaced file's";
            EXPECT_EQ(restored.nFileIndexLow, fresh.nFileIndexLow);
            EXPECT_EQ(restored.nFileIndexHigh, fresh.nFileIndexHigh);
            EXPECT_EQ(restored.dwVolumeSerialNumber, fresh.dwVolumeSerialNumber);
            EXPECT_EQ(restored.nFileSizeLow, fresh.nFileSizeLow);
            EXPECT_EQ(restored.nFileSizeLow, 28u);
            EXPECT_EQ(restored.dwFileAttributes, fresh.dwFileAttributes);
            EXPECT_EQ(fresh.dwFileAttributes, archived);
            EXPECT_EQ(Ticks(restored.ftLastWriteTime), Ticks(written));
            EXPECT_EQ(Ticks(restored.ftLastWriteTime), Ticks(fresh.ftLastWriteTime));
            EXPECT_EQ(Ticks(restored.ftCreationTime), Ticks(fresh.ftCreationTime));
        }
    }
}

TEST_F(Restore, AShortReadAWrongCrcOrAFailedRenameLeaveTheOnlineFileAsItWas)
{
    struct Case {
        const char* what;
        bool whole;
        uint32_t recorded;
        FLSY_RestoreTarget::Outcome outcome;
    };
    const Case cases[] = {
        {"a read that ended early", false, Crc("new datanew fork"), FLSY_RestoreTarget::Incomplete},
        {"a wrong CRC", true, Crc("new datanew forK"), FLSY_RestoreTarget::CrcMismatch},
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.what);
            testsupport::TempDir m_dir;
            SetUpOnline(m_dir, kind);
            const std::map<std::string, std::string> before = Tree(m_dir.path());
            FLSY_RestoreTarget target(W(m_dir.file("f")), kind.kind);
            const uint32_t crc = WriteTemporary(m_dir.path(), kind, target, kStream);
            EXPECT_EQ(target.Finish(c.whole, crc, c.recorded), c.outcome);
            EXPECT_EQ(Tree(m_dir.path()), before);
        }
    }

    // The online name is a folder: the rename fails, the temporary goes.
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("f/inside"));
    FLSY_RestoreTarget target(W(dir.file("f")), FLSY_BackupFactory::KindAppleDouble);
    const uint32_t crc = WriteTemporary(dir.path(), kKinds[1], target, kStream);
    EXPECT_EQ(target.Finish(true, crc, crc), FLSY_RestoreTarget::RenameFailed);
    EXPECT_NE(target.GetLastError(), 0u);
    EXPECT_TRUE(Tree(dir.path()).empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("f/inside")));
}

TEST_F(Restore, ARestoredFileWithoutForksTakesTheOldCompanionAway)
{
    SetUpOnline(m_dir, kKinds[1]);
    testsupport::WriteFile(m_dir.file("g"), "neighbour");
    testsupport::WriteFile(m_dir.file("._g"), "neighbour's forks");
    FLSY_RestoreTarget target(W(m_dir.file("f")), FLSY_BackupFactory::KindAppleDouble);
    const uint32_t crc = WriteTemporary(m_dir.path(), kKinds[1], target, Data("plain"));
    EXPECT_EQ(target.Finish(true, crc, Crc("plain")), FLSY_RestoreTarget::Restored);
    const std::map<std::string, std::string> expected = {
        {"f", "plain"}, {"g", "neighbour"}, {"._g", "neighbour's forks"}};
    EXPECT_EQ(Tree(m_dir.path()), expected);
}

TEST_F(Restore, AnAbandonedTargetRemovesItsTemporaryFileAndEachTargetHasItsOwnName)
{
    SetUpOnline(m_dir, kKinds[1]);
    const std::map<std::string, std::string> before = Tree(m_dir.path());
    {
        FLSY_RestoreTarget first(W(m_dir.file("f")), FLSY_BackupFactory::KindAppleDouble);
        WriteTemporary(m_dir.path(), kKinds[1], first, kStream);
        FLSY_RestoreTarget second(W(m_dir.file("f")), FLSY_BackupFactory::KindAppleDouble);
        EXPECT_NE(first.GetTemporaryPath(), second.GetTemporaryPath());
    }
    EXPECT_EQ(Tree(m_dir.path()), before);
}

// The temporary name a restore of dir's "f" takes (it leaves nothing).
std::string TemporaryNameOf(const testsupport::TempDir& dir, const Kind& kind)
{
    FLSY_RestoreTarget probe(W(dir.file("f")), kind.kind);
    return std::filesystem::path(PlatformWideToUtf8(probe.GetTemporaryPath())).filename();
}

// Names below the folder that are temporary restore files or their forks.
std::vector<std::string> Temporaries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).string();
        if (name.find(".~velmo-restore.") != std::string::npos) {
            names.push_back(name);
        }
    }
    return names;
}

TEST_F(Restore, TheNextRestoreOfANameRemovesWhatAKilledRestoreOfItLeft)
{
    for (const Kind& kind : kKinds) {
        for (const bool writes : {true, false}) {
            for (const bool readOnly : {false, true}) {
                SCOPED_TRACE(std::string(kind.name) + (writes ? ", writing" : ", skipping") +
                             (readOnly ? ", read-only" : ""));
                testsupport::TempDir dir;
                SetUpOnline(dir, kind);
                // What a writer killed before its rename leaves: the file
                // and its forks, held by nobody.
                const std::string stale = TemporaryNameOf(dir, kind);
                testsupport::WriteFile(dir.file(stale), "half a file");
                if (kind.kind == FLSY_BackupFactory::KindAppleDouble) {
                    testsupport::WriteFile(dir.file("._" + stale), "half the forks");
                } else if (kind.kind == FLSY_BackupFactory::KindHelios) {
                    testsupport::WriteFile(dir.file(".rsrc/" + stale), "half the forks");
                }
                if (readOnly) {
                    std::filesystem::permissions(dir.file(stale), std::filesystem::perms::owner_read |
                                                                      std::filesystem::perms::group_read);
                }
                if (writes) {
                    FLSY_RestoreTarget target(W(dir.file("f")), kind.kind);
                    const uint32_t crc = WriteTemporary(dir.path(), kind, target, kStream);
                    EXPECT_EQ(target.Finish(true, crc, Crc("new datanew fork")), FLSY_RestoreTarget::Restored);
                    EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "new data");
                } else {
                    EXPECT_EQ(
                        FLSY_RestoreTarget::RemoveStaleTemporary(LFIL_NameAt::OfPath(W(dir.file("f"))), kind.kind), 0u);
                    EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "old data");
                }
                EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>());
            }
        }
    }
}

// Where forks live in fork files, what a killed restore left may hold the
// online file's own fork (its commit cut short after the forks' swap): the
// next restore writes under a name of its own, and the dead one's names go
// only once it is in place. One that fails leaves them as they were.
TEST_F(Restore, WhatAKilledRestoreLeftBesideForkFilesGoesOnlyOnceTheNextOneIsInPlace)
{
    for (const Kind& kind : kKinds) {
        if (kind.companion.empty()) continue;
        SCOPED_TRACE(kind.name);
        testsupport::TempDir dir;
        SetUpOnline(dir, kind);
        const std::string stale = TemporaryNameOf(dir, kind);
        testsupport::WriteFile(dir.file(stale), "the restored data");
        testsupport::WriteFile(dir.file(kind.kind == FLSY_BackupFactory::KindHelios ? ".rsrc/" + stale : "._" + stale),
                               "the user's fork");
        const std::map<std::string, std::string> left = Tree(dir.path());
        {
            FLSY_RestoreTarget target(W(dir.file("f")), kind.kind);
            EXPECT_NE(std::filesystem::path(PlatformWideToUtf8(target.GetTemporaryPath())).filename(), stale);
            const uint32_t crc = WriteTemporary(dir.path(), kind, target, kStream);
            EXPECT_EQ(target.Finish(true, crc, Crc("new datanew forK")), FLSY_RestoreTarget::CrcMismatch);
        }
        EXPECT_EQ(Tree(dir.path()), left);

        FLSY_RestoreTarget target(W(dir.file("f")), kind.kind);
        const uint32_t crc = WriteTemporary(dir.path(), kind, target, kStream);
        EXPECT_EQ(target.Finish(true, crc, Crc("new datanew fork")), FLSY_RestoreTarget::Restored);
        EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "new data");
        EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>());
    }
}

// A killed restore's file is found again only under the very name it took:
// sixteen lower-case hex digits of the online name's FNV-1a hash, zeros kept.
TEST_F(Restore, TheTemporaryNameIsTheOneEarlierRestoresOfTheNameTook)
{
    const std::pair<const char*, const char*> cases[] = {
        {"f", ".~velmo-restore.af63db4c8601ead9"},
        {"f0", ".~velmo-restore.08988c07b54229eb"},
    };
    for (const auto& [online, temporary] : cases) {
        FLSY_RestoreTarget target(W(m_dir.file(online)), kKinds[0].kind);
        EXPECT_EQ(std::filesystem::path(PlatformWideToUtf8(target.GetTemporaryPath())).filename(), temporary);
    }
}

TEST_F(Restore, ALiveRestoresTemporaryFileAndWhatIsNoTemporaryStay)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        testsupport::TempDir dir;
        SetUpOnline(dir, kind);
        FLSY_RestoreTarget first(W(dir.file("f")), kind.kind);
        // The first writer is done and its file waits for the rename.
        const uint32_t crc = WriteTemporary(dir.path(), kind, first, kStream);
        const std::map<std::string, std::string> written = Tree(dir.path());
        EXPECT_EQ(FLSY_RestoreTarget::RemoveStaleTemporary(LFIL_NameAt::OfPath(W(dir.file("f"))), kind.kind),
                  static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        {
            FLSY_RestoreTarget second(W(dir.file("f")), kind.kind);
            EXPECT_NE(second.GetTemporaryPath(), first.GetTemporaryPath());
        }
        EXPECT_EQ(Tree(dir.path()), written);
        EXPECT_EQ(first.Finish(true, crc, Crc("new datanew fork")), FLSY_RestoreTarget::Restored);
        EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "new data");
        EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>());
    }
    // A link or a folder under the name is nobody's temporary file: left
    // as it is, the restore writing under a name of its own.
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a folder");
        testsupport::TempDir dir;
        SetUpOnline(dir, kKinds[0]);
        testsupport::WriteFile(dir.file("outside"), "outside");
        const std::string name = TemporaryNameOf(dir, kKinds[0]);
        if (link) {
            std::filesystem::create_symlink(dir.file("outside"), dir.file(name));
        } else {
            std::filesystem::create_directory(dir.file(name));
        }
        HANDLE folder = CreateFileW(W(dir.path()).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        const LFIL_NameAt online{folder, L"f", W(dir.file("f"))};
        EXPECT_NE(FLSY_RestoreTarget::RemoveStaleTemporary(online, kKinds[0].kind), 0u);
        {
            FLSY_RestoreTarget target(online, kKinds[0].kind);
            const uint32_t crc = WriteTemporary(dir.path(), kKinds[0], target, kStream);
            EXPECT_EQ(target.Finish(true, crc, Crc("new datanew fork")), FLSY_RestoreTarget::Restored);
        }
        CloseHandle(folder);
        EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "new data");
        EXPECT_EQ(testsupport::ReadFile(dir.file("outside")), "outside");
        EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{name});
        EXPECT_EQ(link, std::filesystem::is_symlink(dir.file(name)));
    }
}

TEST_F(Restore, NobodyElseWritesALiveRestoresTemporaryFileAndAWriterOpeningItAgainStartsAfresh)
{
    SetUpOnline(m_dir, kKinds[0]);
    FLSY_RestoreTarget target(W(m_dir.file("f")), kKinds[0].kind);
    const std::wstring temporary = target.GetTemporaryPath();
    // Another handle that would write the file, sharing everything.
    auto othersWrite = [&temporary]() -> DWORD {
        HANDLE other =
            CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (other == INVALID_HANDLE_VALUE) {
            return GetLastError();
        }
        CloseHandle(other);
        return 0;
    };
    EXPECT_EQ(othersWrite(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "before the writer";
    WriteTemporary(m_dir.path(), kKinds[0], target, Data(std::string(5000, 'x')));
    EXPECT_EQ(othersWrite(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "after the writer";
    // A writer that creates the file again finds it empty, as a create would.
    const uint32_t crc = WriteTemporary(m_dir.path(), kKinds[0], target, Data("short"));
    EXPECT_EQ(target.Finish(true, crc, Crc("short")), FLSY_RestoreTarget::Restored);
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("f")), "short");
    EXPECT_EQ(Temporaries(m_dir.path()), std::vector<std::string>());
}

// Every name below the folder, a link as its target (links are not
// followed).
std::map<std::string, std::string> Entries(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_symlink()) {
            entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            entries[name] = testsupport::ReadFile(entry.path().string());
        } else {
            entries[name] = "<folder>";
        }
    }
    return entries;
}

TEST_F(Restore, ATargetInAHeldFolderWritesThereOnlyAndReplacesLinksAsNames)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        testsupport::TempDir dir;
        const std::string job = dir.file("job");
        const std::string outside = dir.file("outside");
        std::filesystem::create_directories(job + "/.rsrc");
        std::filesystem::create_directories(outside + "/.rsrc");
        testsupport::WriteFile(outside + "/f", "outside data");
        testsupport::WriteFile(outside + "/._f", "outside forks");
        testsupport::WriteFile(outside + "/.rsrc/f", "outside resource");
        // The online file and its companion are links leading out.
        std::filesystem::create_symlink(outside + "/f", job + "/f");
        if (!kind.companion.empty()) {
            std::filesystem::create_symlink(outside + "/" + kind.companion, job + "/" + kind.companion);
        }
        const std::map<std::string, std::string> before = Entries(outside);
        HANDLE folder = CreateFileW(W(job).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        FLSY_RestoreTarget target(LFIL_NameAt{folder, L"f", W(job + "/f")}, kind.kind);

        // The folder's path leads out before anything is written.
        std::filesystem::rename(job, dir.file("held"));
        std::filesystem::create_symlink(outside, job);
        const uint32_t crc = WriteTemporary(dir.file("held"), kind, target, kStream);
        EXPECT_EQ(target.Finish(true, crc, Crc("new datanew fork")), FLSY_RestoreTarget::Restored);
        CloseHandle(folder);

        EXPECT_EQ(Entries(outside), before);
        std::map<std::string, std::string> held = Entries(dir.file("held"));
        EXPECT_EQ(held["f"], "new data");
        EXPECT_EQ(held.size(), kind.companion.empty() ? 2u : 3u) << "f, .rsrc and the companion: nothing else";
        if (!kind.companion.empty()) {
            EXPECT_NE(held[kind.companion].find("new fork"), std::string::npos);
        }
    }

    // A Helios resource folder that is a link: nothing is written there.
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("job"));
    std::filesystem::create_directories(dir.file("outside"));
    std::filesystem::create_symlink(dir.file("outside"), dir.file("job/.rsrc"));
    HANDLE folder = CreateFileW(W(dir.file("job")).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    FLSY_RestoreTarget target(LFIL_NameAt{folder, L"f", W(dir.file("job/f"))}, FLSY_BackupFactory::KindHelios);
    FLSY_BkWriteHelios writer;
    writer.Open(target.GetTemporary(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    WriteStream(writer, kStream);
    writer.Finish();
    EXPECT_EQ(writer.GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));
    target.Discard();
    CloseHandle(folder);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("outside")));
}

// The fork file of "name" in a test folder for the kind; on named streams
// a dot file like an AppleDouble one, which is no fork file there.
std::string ForkFileOf(const Kind& kind, const std::string& name)
{
    return kind.kind == FLSY_BackupFactory::KindHelios ? ".rsrc/" + name : "._" + name;
}

// What keeps a retrieve that may not overwrite from restoring "f", as it
// looks before its restore begins: "f" itself, or else its fork file,
// whatever holds that name (a fork saved as a purge took its file, or
// something odd: never written through or followed), on the kinds that
// keep forks in a file of their own. A missing fork file, or no ".rsrc"
// folder at all, leaves the way free, and so does a ".rsrc" that is a link
// or no folder, through which no fork file is ever read or written (the
// restore of a file with forks fails at its writer, naming it). What is in
// the way stays as it is, and the temporary file a killed restore of "f"
// left goes.
TEST_F(Restore, AFileOrAForkFileAtTheOnlineNameIsInTheWayOfARestoreThatMayNotOverwrite)
{
    using Make = std::function<void(const testsupport::TempDir&, const Kind&)>;
    const auto F = FLSY_RestoreTarget::NothingInTheWay;
    const auto D = FLSY_RestoreTarget::DataFileInTheWay;
    const auto K = FLSY_RestoreTarget::ForkFileInTheWay;
    struct Case {
        const char* what;
        Make make;
        FLSY_RestoreTarget::InTheWay expected[3];  // named streams, AppleDouble, Helios
    };
    const auto forkFile = [](const testsupport::TempDir& dir, const Kind& kind) {
        return dir.file(ForkFileOf(kind, "f"));
    };
    const Case cases[] = {
        {"nothing", [](auto&, auto&) {}, {F, F, F}},
        {"no resource folder", [](auto& dir, auto&) { std::filesystem::remove(dir.file(".rsrc")); }, {F, F, F}},
        {"the file", [](auto& dir, auto&) { testsupport::WriteFile(dir.file("f"), "newer data"); }, {D, D, D}},
        {"a folder at the file's name",
         [](auto& dir, auto&) { std::filesystem::create_directory(dir.file("f")); },
         {F, F, F}},
        {"its fork file",
         [&](auto& dir, auto& kind) { testsupport::WriteFile(forkFile(dir, kind), "newer fork"); },
         {F, K, K}},
        {"its fork file in other letters",
         [](auto& dir, auto& kind) { testsupport::WriteFile(dir.file(ForkFileOf(kind, "F")), "newer fork"); },
         {F, K, K}},
        {"a folder at the fork file's name",
         [&](auto& dir, auto& kind) { std::filesystem::create_directory(forkFile(dir, kind)); },
         {F, K, K}},
        {"a fifo at the fork file's name",
         [&](auto& dir, auto& kind) { ASSERT_EQ(::mkfifo(forkFile(dir, kind).c_str(), 0600), 0); },
         {F, K, K}},
        {"a link to nothing at the fork file's name",
         [&](auto& dir, auto& kind) { std::filesystem::create_symlink(dir.file("nowhere"), forkFile(dir, kind)); },
         {F, K, K}},
        {"a resource folder that is a link",
         [](auto& dir, auto&) {
             std::filesystem::remove(dir.file(".rsrc"));
             std::filesystem::create_directory(dir.file("elsewhere"));
             testsupport::WriteFile(dir.file("elsewhere/f"), "a resource file no fork file is read through");
             std::filesystem::create_symlink(dir.file("elsewhere"), dir.file(".rsrc"));
         },
         {F, F, F}},
        {"a resource folder that is a link that leads nowhere",
         [](auto& dir, auto&) {
             std::filesystem::remove(dir.file(".rsrc"));
             std::filesystem::create_symlink(dir.file("nowhere"), dir.file(".rsrc"));
         },
         {F, F, F}},
        {"a resource folder that is a file",
         [](auto& dir, auto&) {
             std::filesystem::remove(dir.file(".rsrc"));
             testsupport::WriteFile(dir.file(".rsrc"), "no folder");
         },
         {F, F, F}},
    };
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        const Kind& kind = kKinds[k];
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.what);
            testsupport::TempDir dir;
            std::filesystem::create_directories(dir.file(".rsrc"));
            c.make(dir, kind);
            // What a restore of "f" killed before its rename left.
            const std::string stale = TemporaryNameOf(dir, kind);
            testsupport::WriteFile(dir.file(stale), "half a file");
            std::map<std::string, std::string> expected = Entries(dir.path());
            // It goes when something is in the way, but for a fork file
            // kind: there it may be a commit cut short, which holds the
            // online file's own fork.
            if (c.expected[k] != F && kind.kind == FLSY_BackupFactory::KindNamedStreams) {
                expected.erase(stale);
            }
            HANDLE folder = CreateFileW(W(dir.path()).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            ASSERT_NE(folder, INVALID_HANDLE_VALUE);
            wchar_t name[512];
            DWORD found = INVALID_FILE_ATTRIBUTES;
            if (!PlatformFindNameAt(folder, L"f", name, 512, &found)) {
                found = INVALID_FILE_ATTRIBUTES;
            }
            const LFIL_NameAt online{folder, L"f", W(dir.file("f"))};
            EXPECT_EQ(FLSY_RestoreTarget::FindInTheWay(online, found, kind.kind, true), c.expected[k]);
            // A folder entry's fork file (a folder's Finder information) is
            // no matter here: a folder is filled in place.
            EXPECT_EQ(FLSY_RestoreTarget::FindInTheWay(online, found, kind.kind, false), c.expected[k] == D ? D : F);
            CloseHandle(folder);
            EXPECT_EQ(Entries(dir.path()), expected);
        }
    }
}

// Restores "ab" as a retrieve that may overwrite does, its stream with or
// without a resource fork; answers the outcome, target's fault in fault.
FLSY_RestoreTarget::Outcome RestoreAb(const testsupport::TempDir& dir, const Kind& kind, bool forks,
                                      std::string& fault)
{
    FLSY_RestoreTarget target(W(dir.file("ab")), kind.kind);
    const uint32_t crc = WriteTemporary(dir.path(), kind, target, forks ? kStream : Data("new data"));
    if (!forks && kind.kind == FLSY_BackupFactory::KindHelios) {
        // No server's record of the new file either.
        const std::string name = std::filesystem::path(PlatformWideToUtf8(target.GetTemporaryPath())).filename();
        std::filesystem::remove(dir.file(".rsrc/" + name));
    }
    const FLSY_RestoreTarget::Outcome outcome = target.Finish(true, crc, crc);
    fault = PlatformWideToUtf8(target.GetForkFault());
    return outcome;
}

// A restore that may overwrite "ab" where the online file's fork file lies
// under a name that differs from its own only in letter case ("._AB", as a
// Mac may save it), the data file there or not: the restored forks replace
// that very fork file, and a restored file without forks takes it away, as
// under its own name; no second fork file is left whose name differs only
// in letter case (each purge then refused the file). Several such names,
// none the file's own, keep the file out, which of them holds the forks
// not to be told; beside one under its own name, that one is replaced and
// nothing else changes.
TEST_F(Restore, ARestoreOverAForkFileInAnotherLetterCaseReplacesThatOneAndLeavesNoTwin)
{
    struct Case {
        const char* what;
        bool data;                        // the online data file "ab" is there
        std::vector<std::string> online;  // names of the online fork files
        bool forks;                       // the restored file has forks
        FLSY_RestoreTarget::Outcome outcome;
        std::vector<std::string> renewed;  // the fork files then holding the restored forks
        std::vector<std::string> kept;     // online fork files left as they were
    };
    const auto restored = FLSY_RestoreTarget::Restored;
    const Case cases[] = {
        {"AB, no data file", false, {"AB"}, true, restored, {"AB"}, {}},
        {"AB", true, {"AB"}, true, restored, {"AB"}, {}},
        {"AB, restored without forks", true, {"AB"}, false, restored, {}, {}},
        {"AB and Ab", true, {"AB", "Ab"}, true, FLSY_RestoreTarget::ForkNotWritten, {}, {"AB", "Ab"}},
        {"AB and ab", true, {"AB", "ab"}, true, restored, {"ab"}, {"AB"}},
    };
    for (const Kind& kind : {kKinds[1], kKinds[2]}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.what);
            testsupport::TempDir dir;
            std::filesystem::create_directories(dir.file(".rsrc"));
            if (c.data) {
                testsupport::WriteFile(dir.file("ab"), "old data");
            }
            for (const std::string& name : c.online) {
                testsupport::WriteFile(dir.file(ForkFileOf(kind, name)), "old fork of " + name);
            }
            std::map<std::string, std::string> expected = Tree(dir.path());
            std::string fault;
            EXPECT_EQ(RestoreAb(dir, kind, c.forks, fault), c.outcome) << fault;
            if (c.outcome == restored) {
                expected["ab"] = "new data";
                for (const std::string& name : c.online) {
                    if (std::find(c.kept.begin(), c.kept.end(), name) == c.kept.end()) {
                        expected.erase(ForkFileOf(kind, name));
                    }
                }
            } else {
                EXPECT_NE(fault.find("differ only in letter case"), std::string::npos) << fault;
                for (const std::string name : {"AB", "Ab"}) {
                    std::string named = ForkFileOf(kind, name + " ");
                    std::replace(named.begin(), named.end(), '/', '\\');
                    EXPECT_NE((fault + " ").find(named), std::string::npos) << fault;
                }
            }
            std::map<std::string, std::string> tree = Tree(dir.path());
            for (const std::string& name : c.renewed) {
                EXPECT_NE(tree[ForkFileOf(kind, name)].find("new fork"), std::string::npos) << name;
                expected[ForkFileOf(kind, name)] = tree[ForkFileOf(kind, name)];
            }
            EXPECT_EQ(tree, expected);
            EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>());
        }
    }
}

// A Helios ".rsrc" that is a symbolic link, leading nowhere or out of the
// job, is never passed: a restored file without forks needs no resource
// folder and comes back; one with forks stays out, the fault naming
// ".rsrc" and what it is. The link and what it leads to stay as they were,
// and so does a restored file whose resource file was written in a
// ".rsrc" folder that became such a link before the commit (its fork file
// can no longer be put in place).
TEST_F(Restore, AResourceFolderThatIsALinkKeepsOutOnlyAFileWithForks)
{
    const Kind& helios = kKinds[2];
    enum When { kBeforeTheRestore, kBeforeTheCommit };
    for (const When when : {kBeforeTheRestore, kBeforeTheCommit}) {
        for (const bool leadsOut : {true, false}) {
            for (const bool forks : {false, true}) {
                if (when == kBeforeTheCommit && !forks) {
                    continue;  // nothing of the restore lies in the folder
                }
                SCOPED_TRACE(std::string(when == kBeforeTheRestore ? "a link" : "a link since the write") +
                             (leadsOut ? " out" : " to nowhere") + (forks ? ", with forks" : ", without forks"));
                testsupport::TempDir dir;
                const std::string job = dir.file("job");
                std::filesystem::create_directories(job);
                std::filesystem::create_directories(dir.file("outside"));
                testsupport::WriteFile(dir.file("outside/f"), "a resource file out of the job");
                testsupport::WriteFile(job + "/f", "old data");
                const std::string target = leadsOut ? dir.file("outside") : dir.file("nowhere");
                if (when == kBeforeTheRestore) {
                    std::filesystem::create_symlink(target, job + "/.rsrc");
                }  // else the writer makes ".rsrc", and waits for no server there
                const std::map<std::string, std::string> outside = Entries(dir.file("outside"));
                HANDLE folder = CreateFileW(W(job).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
                ASSERT_NE(folder, INVALID_HANDLE_VALUE);
                FLSY_RestoreTarget restore(LFIL_NameAt{folder, L"f", W(job + "/f")}, helios.kind);
                FLSY_BkWriteHelios writer;
                writer.Open(restore.GetTemporary(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
                WriteStream(writer, forks ? kStream : Data("new data"), 7);
                writer.Finish();
                const uint32_t crc = writer.GetCRC();
                writer.Close();
                if (when == kBeforeTheCommit) {
                    std::filesystem::rename(job + "/.rsrc", dir.file("moved"));
                    std::filesystem::create_symlink(target, job + "/.rsrc");
                }
                const FLSY_RestoreTarget::Outcome outcome = restore.Finish(true, crc, crc);
                CloseHandle(folder);
                EXPECT_EQ(outcome, forks ? FLSY_RestoreTarget::ForkNotWritten : FLSY_RestoreTarget::Restored);
                EXPECT_EQ(testsupport::ReadFile(job + "/f"), forks ? "old data" : "new data");
                if (forks) {
                    const std::string fault = PlatformWideToUtf8(restore.GetForkFault());
                    EXPECT_NE(fault.find(".rsrc is a symbolic link"), std::string::npos) << fault;
                }
                EXPECT_EQ(std::filesystem::read_symlink(job + "/.rsrc"), target);
                EXPECT_EQ(Entries(dir.file("outside")), outside);
                EXPECT_EQ(Temporaries(job), std::vector<std::string>());
            }
        }
    }
}

// A Helios restore into a folder without ".rsrc", as a purge leaves it:
// the writer makes the folder, as a Helios server would, and the fork ends
// up under the file's own name. No server keeps records in a folder the
// writer made, and none is waited for there, for that file nor the next.
// A discarded restore leaves no entry of its own; the folder it made stays
// (empty of it). No log line names a temporary file.
TEST_F(Restore, AHeliosRestoreMakesTheResourceFolderItLacksAndWaitsForNoServerThere)
{
    testsupport::TempDir logs;
    testsupport::ScopedEnv log("VELMO_LOG_FILE", logs.file("log"));
    for (const std::string name : {"f", "g", "h"}) {
        SCOPED_TRACE(name);
        const bool kept = name != "h";
        FLSY_RestoreTarget target(W(m_dir.file(name)), FLSY_BackupFactory::KindHelios);
        FLSY_BkWriteHelios writer;
        writer.Open(target.GetTemporary(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
        WriteStream(writer, kStream, 7);
        writer.Finish();
        EXPECT_EQ(writer.GetLastError(), 0u);
        const uint32_t crc = writer.GetCRC();
        writer.Close();
        EXPECT_EQ(target.Finish(kept, crc, Crc("new datanew fork")),
                  kept ? FLSY_RestoreTarget::Restored : FLSY_RestoreTarget::Incomplete);
    }
    std::map<std::string, std::string> tree = Tree(m_dir.path());
    EXPECT_EQ(tree.size(), 4u) << "f, g and their resource files; nothing of h";
    for (const std::string name : {"f", "g"}) {
        EXPECT_EQ(tree[name], "new data");
        const std::string resource = tree[".rsrc/" + name];
        ASSERT_EQ(resource.size(), 512u + 8u) << name;
        EXPECT_EQ(resource.substr(512), "new fork");
    }
    EXPECT_TRUE(std::filesystem::is_directory(m_dir.file(".rsrc")));
    const std::string text = testsupport::ReadFile(logs.file("log"));
    EXPECT_EQ(text.find("Failed to read Helios resource file"), std::string::npos) << text;
    EXPECT_EQ(text.find(".~velmo-restore"), std::string::npos) << text;
}

// A fork that cannot be written where the share keeps it, or put in place
// of what lies under the online file's fork file name, fails the restore:
// nothing is renamed, the online file and what lies there stay as they
// were (never read, written or followed), nothing is left under a
// temporary name, and the fault names the online file's fork file (or
// ".rsrc" folder) and what is wrong with it.
TEST_F(Restore, AForkThatCannotBeWrittenOrPutInPlaceLeavesTheOnlineFileAsItWas)
{
    using Odd = testsupport::OddEntry;
    struct Case {
        const Kind& kind;
        const char* at;  // below the folder of "f"
        Odd::Kind odd;
        const char* fault;  // what the fault says, after the name
    };
    const Kind& helios = kKinds[2];
    const Kind& appleDouble = kKinds[1];
    const Case cases[] = {
        {helios, ".rsrc", Odd::kFile, ".rsrc is not a folder"},
        {helios, ".rsrc", Odd::kFifo, ".rsrc is not a folder"},
        {helios, ".rsrc", Odd::kLinkToFolder, ".rsrc is a symbolic link"},
        {helios, ".rsrc/f", Odd::kFolder, "f is a folder"},
        {helios, ".rsrc/f", Odd::kHeldFifo, "f is not a regular file"},
        {helios, ".rsrc/f", Odd::kDanglingLink, "f is a symbolic link that leads nowhere"},
        {appleDouble, "._f", Odd::kFolder, "._f is a folder"},
        {appleDouble, "._f", Odd::kHeldFifo, "._f is not a regular file"},
        {appleDouble, "._f", Odd::kSocket, "._f is not a regular file"},
        {appleDouble, "._f", Odd::kLinkToFolder, "._f is a symbolic link to a folder"},
        {appleDouble, "._f", Odd::kLinkToDevice, "._f is a symbolic link to a device"},
        {appleDouble, "._f", Odd::kLinkLoop, "._f cannot be opened"},
        {appleDouble, "._f", Odd::kDanglingLink, "._f is a symbolic link that leads nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + ", " + c.at + ", odd entry " + std::to_string(c.odd));
        testsupport::TempDir dir;
        testsupport::WriteFile(dir.file("f"), "old data");
        if (std::string(c.at) == ".rsrc/f") {
            std::filesystem::create_directory(dir.file(".rsrc"));
        }
        const Odd odd(c.odd, dir.file(c.at), dir.file("outside"));
        ASSERT_TRUE(odd.Made());
        const std::string before = odd.Snapshot();

        FLSY_RestoreTarget target(W(dir.file("f")), c.kind.kind);
        if (std::filesystem::symlink_status(dir.file(".rsrc")).type() == std::filesystem::file_type::directory) {
            // The record the Helios server writes for the new file.
            const std::string name = std::filesystem::path(PlatformWideToUtf8(target.GetTemporaryPath())).filename();
            testsupport::WriteFile(dir.file(".rsrc/" + name), std::string(64, '\x22'));
        }
        std::unique_ptr<FLSY_BackupWrite> writer = WriterFor(c.kind.kind);
        writer->Open(target.GetTemporary(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
        WriteStream(*writer, kStream, 7);
        writer->Finish();
        const uint32_t crc = writer->GetCRC();
        writer.reset();
        EXPECT_EQ(target.Finish(true, crc, Crc("new datanew fork")), FLSY_RestoreTarget::ForkNotWritten);
        EXPECT_NE(target.GetLastError(), 0u);
        const std::string fault = PlatformWideToUtf8(target.GetForkFault());
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        EXPECT_EQ(fault.find(".~velmo-restore"), std::string::npos) << fault;
        EXPECT_EQ(testsupport::ReadFile(dir.file("f")), "old data");
        EXPECT_EQ(odd.Snapshot(), before);
        EXPECT_TRUE(odd.NothingWritten());
        EXPECT_TRUE(odd.NeverOpened()) << "the FIFO or device was opened";
        EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>());
    }
}

// A commit is all or nothing: when the step that puts the restored file's
// forks in place fails (the rename of its fork file over the online
// file's; for a restored file without forks, moving the online file's
// fork file out of the way), or the rename of its data does, the online
// file keeps its data and its forks, old forks never pair with new data,
// and no temporary name is left. The forks' failure is the restore's
// "forks not written", naming the online file's fork file; the data's a
// failed rename, as ever.
TEST_F(Restore, ACommitWhoseForksOrDataCannotBePutInPlaceLeavesTheOnlineFileWithItsForks)
{
    enum Step { kForks, kData };
    for (const Kind& kind : {kKinds[1], kKinds[2]}) {
        for (const Step step : {kForks, kData}) {
            for (const bool onlineForks : {true, false}) {
                for (const bool restoredForks : {true, false}) {
                    if (step == kForks && !onlineForks && !restoredForks) {
                        continue;  // no fork file moves
                    }
                    SCOPED_TRACE(std::string(kind.name) + (step == kForks ? ", forks" : ", data") +
                                 (onlineForks ? ", online forks" : ", no online forks") +
                                 (restoredForks ? ", restored forks" : ", no restored forks"));
                    testsupport::TempDir dir;
                    SetUpOnline(dir, kind);
                    if (!onlineForks) {
                        std::filesystem::remove(dir.file(kind.companion));
                    }
                    const std::map<std::string, std::string> before = Tree(dir.path());
                    FLSY_RestoreTarget target(W(dir.file("f")), kind.kind);
                    const std::string stream = restoredForks ? kStream : Data("new data");
                    const uint32_t crc = WriteTemporary(dir.path(), kind, target, stream);
                    const std::string temporary =
                        std::filesystem::path(PlatformWideToUtf8(target.GetTemporaryPath())).filename();
                    if (!restoredForks) {
                        // No server's record of the new file either.
                        std::filesystem::remove(dir.file(ForkFileOf(kind, temporary)));
                    }
                    // The data's rename; the forks': the restored fork file's
                    // over the online one's, or, when the restored file has
                    // none, the online one's aside (beside the temporary
                    // one's name, ".replaced" added).
                    std::string failing = step == kData ? "f" : kind.companion;
                    if (step == kForks && !restoredForks) {
                        failing = ForkFileOf(kind, temporary) + ".replaced";
                    }
                    ASSERT_TRUE(PlatformFailRenameTo(W(dir.file(failing)).c_str(), ERROR_ACCESS_DENIED, 1));
                    const FLSY_RestoreTarget::Outcome outcome = target.Finish(true, crc, crc);
                    PlatformFailRenameTo(W(dir.file(failing)).c_str(), 0, 0);
                    EXPECT_EQ(outcome,
                              step == kData ? FLSY_RestoreTarget::RenameFailed : FLSY_RestoreTarget::ForkNotWritten);
                    EXPECT_EQ(target.GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
                    const std::string fault = PlatformWideToUtf8(target.GetForkFault());
                    if (step == kForks) {
                        const std::string named = kind.kind == FLSY_BackupFactory::KindHelios
                                                      ? "resource file " + dir.path()
                                                      : "AppleDouble file " + dir.file("._f cannot be ");
                        EXPECT_NE(fault.find(named), std::string::npos) << fault;
                        EXPECT_NE(fault.find("f cannot be "), std::string::npos) << fault;
                        EXPECT_EQ(fault.find(".~velmo-restore"), std::string::npos) << fault;
                    } else {
                        EXPECT_EQ(fault, "");
                    }
                    EXPECT_EQ(Tree(dir.path()), before);
                    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>());
                }
            }
        }
    }
}

// Where the file system cannot swap two names (ERROR_NOT_SUPPORTED), the
// online file's fork file goes aside instead: the restored file still
// replaces the online one with its forks, and nothing is left beside them.
// Whether the folder, or its ".rsrc" folder, holds a name a restore of the
// file name makes.
bool HoldsARestoresNameOf(const std::string& folder, const wchar_t* name)
{
    const std::wstring hash = FLSY_RestoreNameHash(name);
    for (const std::string& in : {folder, folder + "/.rsrc"}) {
        if (!std::filesystem::is_directory(in)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(in)) {
            if (FLSY_RestoreHashOf(W(entry.path().filename().string())) == hash) return true;
        }
    }
    return false;
}

// A commit passes a point right after each of its renames (where a test
// or the soak can stop it): the forks swapped, the online fork file moved
// aside, the restored one moved in, the data in place. Stopped at any
// point before the data is in place, its folder holds a name of a restore
// of "f" (the restored data file at least); once the data is in place, one
// still holds "f"'s former fork file until it is removed: what
// FLSY_UnfinishedRestores goes by. Where forks travel inside the file the
// data's rename is the commit.
TEST_F(Restore, ACommitPassesAPointAfterEachRenameAndLeavesARestoresNameUntilItIsOver)
{
    using Point = FLSY_RestoreTarget::CommitPoint;
    struct Passed {
        std::vector<Point> points;
        std::vector<bool> named;  // a restore's name of "f" at each
        std::string folder;
    };
    struct Case {
        bool onlineForks;
        bool restoredForks;
        std::vector<Point> points;  // on the kinds with fork files
    };
    const Case cases[] = {
        {true, true, {Point::ForksSwapped, Point::DataInPlace}},
        {true, false, {Point::OnlineForksAside, Point::DataInPlace}},
        {false, true, {Point::ForksMovedIn, Point::DataInPlace}},
        {false, false, {Point::DataInPlace}},
    };
    for (const Kind& kind : kKinds) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + (c.onlineForks ? ", online forks" : "") +
                         (c.restoredForks ? ", restored forks" : ""));
            testsupport::TempDir dir;
            SetUpOnline(dir, kind);
            if (!c.onlineForks && !kind.companion.empty()) std::filesystem::remove(dir.file(kind.companion));
            Passed passed{{}, {}, dir.path()};
            FLSY_RestoreTarget::SetCommitHook(
                [](Point point, const std::wstring& online, void* context) {
                    auto* passed = static_cast<Passed*>(context);
                    EXPECT_EQ(PlatformWideToUtf8(online), passed->folder + "/f");
                    passed->points.push_back(point);
                    passed->named.push_back(HoldsARestoresNameOf(passed->folder, L"f"));
                },
                &passed);
            FLSY_RestoreTarget target(W(dir.file("f")), kind.kind);
            const uint32_t crc = WriteTemporary(dir.path(), kind, target, c.restoredForks ? kStream : Data("new data"));
            if (!c.restoredForks && kind.kind == FLSY_BackupFactory::KindHelios) {
                const std::string name =
                    std::filesystem::path(PlatformWideToUtf8(target.GetTemporaryPath())).filename();
                std::filesystem::remove(dir.file(".rsrc/" + name));
            }
            EXPECT_EQ(target.Finish(true, crc, crc), FLSY_RestoreTarget::Restored);
            FLSY_RestoreTarget::SetCommitHook(nullptr, nullptr);
            const bool forkFiles = !kind.companion.empty();
            EXPECT_EQ(passed.points, forkFiles ? c.points : std::vector<Point>{Point::DataInPlace});
            std::vector<bool> named(passed.points.size(), true);
            named.back() = forkFiles && c.onlineForks;
            EXPECT_EQ(passed.named, named);
            EXPECT_FALSE(HoldsARestoresNameOf(dir.path(), L"f")) << "the commit is over";
        }
    }
}

TEST_F(Restore, WhereNamesCannotBeSwappedTheOldForksGoAsideAndTheFileStillComesBackWithItsForks)
{
    for (const Kind& kind : {kKinds[1], kKinds[2]}) {
        SCOPED_TRACE(kind.name);
        testsupport::TempDir dir;
        SetUpOnline(dir, kind);
        FLSY_RestoreTarget target(W(dir.file("f")), kind.kind);
        const uint32_t crc = WriteTemporary(dir.path(), kind, target, kStream);
        ASSERT_TRUE(PlatformFailRenameTo(W(dir.file(kind.companion)).c_str(), ERROR_NOT_SUPPORTED, 1));
        EXPECT_EQ(target.Finish(true, crc, crc), FLSY_RestoreTarget::Restored);
        PlatformFailRenameTo(W(dir.file(kind.companion)).c_str(), 0, 0);
        std::map<std::string, std::string> tree = Tree(dir.path());
        EXPECT_EQ(tree["f"], "new data");
        EXPECT_NE(tree[kind.companion].find("new fork"), std::string::npos);
        EXPECT_EQ(tree.size(), 2u) << "nothing left beside the file and its companion";
    }
}

/*
 * Registers archive media in the table dbcs_archmedm and changes their free space, name or block
 * size. Each public function builds a local operation whose SetParameters fills the named
 * parameters of a procedure, and the procedures are the functions registered here under the same
 * names, each running one SQL statement. Registration runs the insert directly; the three updates
 * share a base class that adds the medium's id and turns a missing row into the medium's own
 * error. The operations keep references to the caller's arguments, which must therefore live until
 * the run is over.
 */
#include "DBAR/DBAR_MediumCatalogue.h"

#include <string>

#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_Messages.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_GBSize.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "private/iDBAR_ProcedureOperation.h"

namespace {

// "ArchiveMedmId", "ArchiveMedmName", "ArchiveMedmFreeGB",
// "ArchiveMedmFreeGBRemainder", "ArchiveMedmBlockSize".
void MediumInsert(DBIF_ProcedureCall& call)
{
    // The values are bound by position, so their order must follow the column list; the names only
    // pick them out of the call.
    call.Execute("INSERT INTO dbcs_archmedm (archivemedmid, archivemedmname, archivemedmfreegb,"
                 " archivemedmfreegbremainder, archivemedmblocksize) VALUES (?, ?, ?, ?, ?)",
                 {call.In("ArchiveMedmId"), call.In("ArchiveMedmName"), call.In("ArchiveMedmFreeGB"),
                  call.In("ArchiveMedmFreeGBRemainder"), call.In("ArchiveMedmBlockSize")});
}

// The updates of one medium; no row raises "not found".
void MediumFreeSpaceUpdate(DBIF_ProcedureCall& call)
{
    // Both parts of the size change in one statement, so a reader can't see new gigabytes with an
    // old remainder. The id comes last because its placeholder stands in the WHERE clause.
    call.Change("UPDATE dbcs_archmedm SET archivemedmfreegb = ?, archivemedmfreegbremainder = ?"
                " WHERE archivemedmid = ?",
                {call.In("ArchiveMedmFreeGB"), call.In("ArchiveMedmFreeGBRemainder"), call.In("ArchiveMedmId")});
}

void MediumNameUpdate(DBIF_ProcedureCall& call)
{
    call.Change("UPDATE dbcs_archmedm SET archivemedmname = ? WHERE archivemedmid = ?",
                {call.In("ArchiveMedmName"), call.In("ArchiveMedmId")});
}

void MediumBlocksizeUpdate(DBIF_ProcedureCall& call)
{
    call.Change("UPDATE dbcs_archmedm SET archivemedmblocksize = ? WHERE archivemedmid = ?",
                {call.In("ArchiveMedmBlockSize"), call.In("ArchiveMedmId")});
}

// The names registered here are the ones the operations below pass to their base class; a name
// changed on one side only would no longer lead to its statement.
const DBIF_ProcedureRegistrar s_medium("DBCS_ArchMedm_I", MediumInsert, DBIF_ProcedureShape::OneStatement);
const DBIF_ProcedureRegistrar s_freeSpace("DBCS_ArchMedm_SetFreeSpace_U", MediumFreeSpaceUpdate,
                                          DBIF_ProcedureShape::OneStatement);
const DBIF_ProcedureRegistrar s_name("DBCS_ArchMedm_SetName_U", MediumNameUpdate, DBIF_ProcedureShape::OneStatement);
const DBIF_ProcedureRegistrar s_blocksize("DBCS_ArchMedm_SetBlocksize_U", MediumBlocksizeUpdate,
                                          DBIF_ProcedureShape::OneStatement);

// Splits a byte count into whole gigabytes and the remaining part, the form in which the table
// keeps it. Insert and free space update both go through here, so they can't split the same size
// differently.
void SetFreeSpace(DBIF_StoredProc& procedure, uint64_t freeBytes)
{
    DBIF_GBSize size(freeBytes);
    procedure.Set("ArchiveMedmFreeGB", static_cast<uint64_t>(size.GetGB()));
    procedure.Set("ArchiveMedmFreeGBRemainder", static_cast<uint64_t>(size.GetRemainder()));
}

class iDBAR_RegisterMediumHelper : public iDBAR_ProcedureOperation {
public:
    explicit iDBAR_RegisterMediumHelper(const DBAR_Medium& medium)
        : iDBAR_ProcedureOperation("DBCS_ArchMedm_I"), m_medium(medium)
    {
    }

protected:
    void SetParameters(DBIF_StoredProc& procedure) override
    {
        // The id is stored as its Ascii85 text. The updates compare the column with the same form,
        // so the two must change together.
        procedure.Set("ArchiveMedmId", m_medium.GetMediumId().ToAscii85String());
        procedure.Set("ArchiveMedmName", DBIF_WideToUTF8(m_medium.GetName()).std());
        SetFreeSpace(procedure, m_medium.GetFreeBytes());
        procedure.Set("ArchiveMedmBlockSize", m_medium.GetBlockSize());
    }

private:
    const DBAR_Medium& m_medium;
};

// An update of one medium: the medium's id, and "not found" raised as the
// medium's own code with the text of the update.
class iDBAR_MediumUpdate : public iDBAR_ProcedureOperation {
public:
    // The text is kept as a bare pointer, so it must outlive the operation; the derived classes
    // pass string literals.
    iDBAR_MediumUpdate(const char* procedure, const COMN_Guid& mediumId, const wchar_t* textBeforeId)
        : iDBAR_ProcedureOperation(procedure), m_mediumId(mediumId), m_textBeforeId(textBeforeId)
    {
    }

    // Runs the update and replaces the general row count error by DBAR_MSG_MEDIUM_NOT_FOUND with a
    // text naming the id. Callers must use this instead of Execute, which would let the general
    // code through.
    void Run()
    {
        try {
            Execute();
        } catch (const DBIF_DBException& e) {
            // Other database errors, such as a lost connection, pass on unchanged and keep their
            // own code.
            if (e.GetCode() != DBIF_MSG_UNEXPECTED_ROW_COUNT) {
                throw;
            }
            // Widening the id character by character is enough, as Ascii85 has only ASCII
            // characters.
            std::string id = m_mediumId.ToAscii85String();
            std::wstring text =
                m_textBeforeId + std::wstring(id.begin(), id.end()) + L" could not be found in the database.";
            throw DBIF_DBException(DBAR_MSG_MEDIUM_NOT_FOUND, text.c_str(), DBIF_DBException::kNoFileContext, 0);
        }
    }

protected:
    // Sets the id for every update and leaves the changed columns to SetValues, so a derived class
    // can't forget the key of the WHERE clause.
    void SetParameters(DBIF_StoredProc& procedure) override
    {
        procedure.Set("ArchiveMedmId", m_mediumId.ToAscii85String());
        SetValues(procedure);
    }
    virtual void SetValues(DBIF_StoredProc& procedure) = 0;

private:
    const COMN_Guid& m_mediumId;
    const wchar_t* m_textBeforeId;
};

class iDBAR_SetMediumFreeSpaceHelper : public iDBAR_MediumUpdate {
public:
    iDBAR_SetMediumFreeSpaceHelper(const COMN_Guid& mediumId, const uint64_t& freeBytes)
        : iDBAR_MediumUpdate("DBCS_ArchMedm_SetFreeSpace_U", mediumId, L"Medium with Id ="), m_freeBytes(freeBytes)
    {
    }

protected:
    void SetValues(DBIF_StoredProc& procedure) override { SetFreeSpace(procedure, m_freeBytes); }

private:
    const uint64_t& m_freeBytes;
};

class iDBAR_SetMediumNameHelper : public iDBAR_MediumUpdate {
public:
    iDBAR_SetMediumNameHelper(const COMN_Guid& mediumId, const RWWString& name)
        : iDBAR_MediumUpdate("DBCS_ArchMedm_SetName_U", mediumId, L"Medium with Id ="), m_name(name)
    {
    }

protected:
    void SetValues(DBIF_StoredProc& procedure) override
    {
        procedure.Set("ArchiveMedmName", DBIF_WideToUTF8(m_name).std());
    }

private:
    const RWWString& m_name;
};

class iDBAR_SetMediumBlocksizeHelper : public iDBAR_MediumUpdate {
public:
    iDBAR_SetMediumBlocksizeHelper(const COMN_Guid& mediumId, const uint32_t& blockSize)
        : iDBAR_MediumUpdate("DBCS_ArchMedm_SetBlocksize_U", mediumId, L"Medium with Id = "), m_blockSize(blockSize)
    {
    }

protected:
    void SetValues(DBIF_StoredProc& procedure) override { procedure.Set("ArchiveMedmBlockSize", m_blockSize); }

private:
    const uint32_t& m_blockSize;
};

}  // namespace

// Uses Execute directly, since an insert has no existing row to miss and needs no "not found"
// translation.
void DBAR_RegisterMedium(const DBAR_Medium& medium)
{
    iDBAR_RegisterMediumHelper operation(medium);
    operation.Execute();
}

void DBAR_SetMediumFreeSpace(const COMN_Guid& mediumId, const uint64_t& freeBytes)
{
    iDBAR_SetMediumFreeSpaceHelper operation(mediumId, freeBytes);
    operation.Run();
}

void DBAR_SetMediumName(const COMN_Guid& mediumId, const RWWString& name)
{
    iDBAR_SetMediumNameHelper operation(mediumId, name);
    operation.Run();
}

void DBAR_SetMediumBlocksize(const COMN_Guid& mediumId, uint32_t blockSize)
{
    // The operation refers to this function's own copy of the block size, which lives until Run
    // has returned.
    iDBAR_SetMediumBlocksizeHelper operation(mediumId, blockSize);
    operation.Run();
}

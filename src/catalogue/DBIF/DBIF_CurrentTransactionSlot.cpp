#include "DBIF/DBIF_CurrentTransactionSlot.h"

#include "LTHR/LTHR_TlsImpl.h"

namespace {

LTHR_TlsImpl& Slot()
{
    // Never freed: threads may end their transactions during process exit.
    static LTHR_TlsImpl* slot = new LTHR_TlsImpl();
    return *slot;
}

}  // namespace

DBIF_DBConnection* DBIF_CurrentTransactionSlot::Get() { return static_cast<DBIF_DBConnection*>(Slot().GetValue()); }

void DBIF_CurrentTransactionSlot::Set(DBIF_DBConnection* connection) { Slot().SetValue(connection); }

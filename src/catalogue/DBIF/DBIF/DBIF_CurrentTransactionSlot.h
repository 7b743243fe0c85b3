#pragma once
// The calling thread's open per-thread transaction (its connection), or
// null. Only DBIF_DBTXManagerForThread writes it.
class DBIF_DBConnection;

class DBIF_CurrentTransactionSlot {
public:
    static DBIF_DBConnection* Get();
    static void Set(DBIF_DBConnection* connection);
};

#pragma once
// What every message class of the archive program shares: a constant type
// id, a display name made once (Derived::DisplayName) and a Clone that
// copies the message with the tracked allocation under the class's source
// file (Derived::kSourceFile). Base is MTHR_MessageBase or MSGQ_TaskMessage.
//
//     class MSGQ_MountMedium : public MSGQ_Message<MSGQ_MountMedium, MTHR_MessageBase, 11> { ... };
#include <cstdint>

#include "COMN/COMN_new.h"
#include "MTHR/MTHR_MessageBase.h"
#include "rwtools/RWWString.h"

template <typename Derived, typename Base, int32_t Id>
class MSGQ_Message : public Base {
public:
    static constexpr int32_t kTypeId = Id;

    using Base::Base;

    int32_t TypeId() const override { return Id; }
    RWWString Name() const override { return Derived::DisplayName(); }
    MTHR_MessageBase* Clone() const override
    {
        return new (Derived::kSourceFile, __LINE__) Derived(static_cast<const Derived&>(*this));
    }
};

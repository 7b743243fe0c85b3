#include "LCMN/LCMN_ProgramContext.h"

#include "LCMN/LCMN_Assert.h"

LCMN_ProgramContext::LCMN_ProgramContext()
    : m_interactive(LCMN_IsInteractiveDesktop()), m_kind(LCMN_GetProgramKind())
{
}

const LCMN_ProgramContext& LCMN_ProgramContext::Instance()
{
    static const LCMN_ProgramContext context;
    return context;
}

namespace {
// Fix the context before any module code runs.
[[maybe_unused]] const LCMN_ProgramContext& g_context = LCMN_ProgramContext::Instance();
}  // namespace

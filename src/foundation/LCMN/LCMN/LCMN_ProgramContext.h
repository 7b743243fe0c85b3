#pragma once

enum LCMN_ProgramKind { LCMN_ProgramUndetermined = 0, LCMN_ProgramConsole = 1, LCMN_ProgramGui = 2 };

// What kind of process runs and whether its window station is interactive,
// fixed during static initialisation.
class LCMN_ProgramContext {
public:
    static const LCMN_ProgramContext& Instance();
    bool IsInteractive() const { return m_interactive; }
    LCMN_ProgramKind GetKind() const { return m_kind; }

private:
    LCMN_ProgramContext();
    bool m_interactive;
    LCMN_ProgramKind m_kind;
};

#pragma once
// How the system binds the workflow's servers: every binder negotiates the
// interface's current version (I::InterfaceVersion, both arguments),
// stores its reference for the rest of the process (expires false) and
// asks the primary node's default naming service. The object names:
//
//   interface                   kind              computer             object name
//   ARCD::idlMediumDatabase     machine-specific  this computer        ArchiveServerObject
//   FILx::idlFile               machine-specific  the primary node     FileServerObject
//   JOBL::idlJobLauncher        machine-specific  the primary node     JobLauncherObject
//   JKDR::idlJacketDirectory    singleton                              JacketDirectoryObject
//   SPLS::idlSpoolServer        singleton                              SpoolServerObject
//   RFIL::idlRegisteredFile     singleton                              RegisteredFileServiceObject
//   DFEM::idlDFEManager         singleton                              DFEManagerObject
//
//   TORB_SystemBinder<ARCD::idlMediumDatabase>().Resolve(computer, TORB_kArchiveServerObject)
//   TORB_SystemBinder<JKDR::idlJacketDirectory>().ResolveJobOrSingleton(orb, TORB_kJacketDirectoryObject, false)
#include "TORB/TORB_ObjRefResolver.h"

inline constexpr char TORB_kArchiveServerObject[] = "ArchiveServerObject";
inline constexpr char TORB_kFileServerObject[] = "FileServerObject";
inline constexpr char TORB_kJobLauncherObject[] = "JobLauncherObject";
inline constexpr char TORB_kJacketDirectoryObject[] = "JacketDirectoryObject";
inline constexpr char TORB_kSpoolServerObject[] = "SpoolServerObject";
inline constexpr char TORB_kRegisteredFileServiceObject[] = "RegisteredFileServiceObject";
inline constexpr char TORB_kDFEManagerObject[] = "DFEManagerObject";

template <typename I>
TORB_ObjRefResolver<I> TORB_SystemBinder()
{
    return TORB_ObjRefResolver<I>(I::InterfaceVersion, 0, false, RWWString(), TORB_kDefaultNameServicePort);
}

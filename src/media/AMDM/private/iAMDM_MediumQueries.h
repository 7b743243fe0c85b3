#pragma once
// Installs the medium factory's answers to the archive elements' medium
// questions (the copy finder's); called when the factories are made.
void iAMDM_InstallMediumQueries();

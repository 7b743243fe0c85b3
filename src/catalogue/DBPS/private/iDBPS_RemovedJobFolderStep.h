#pragma once
// The schema step that makes the catalogue's record of a job folder a purge
// removed (DBPS_RemovedJobFolder.h): the step its statements need.
inline constexpr int iDBPS_RemovedJobFolderStep = 6;

#pragma once
// The tape drive's SCSI commands and the models they work for. Drive types:
// 1 not usable, 2 a command failed, 100 unknown, 101 to 115 known models
// (found in the inquiry data); each known type belongs to a family that
// decides which log parameters it fills.
#include <string>

#include "SEQM/SEQM_SCSIDirect_Dev.h"
#include "SEQM/SEQM_TapeErrorCounters.h"

class SEQM_SCSIDirectTape : public SEQM_SCSIDirect_Dev {
public:
    static const int kUnusable = 1;
    static const int kCommandFailed = 2;
    static const int kUnknown = 100;

    ~SEQM_SCSIDirectTape() override;
    // Opens the base; with a real handle detects the drive and makes the
    // object unusable for types 2 and 100.
    virtual bool Open(HANDLE device, DWORD bufferSize);
    virtual int GetDriveType() const { return m_driveType; }
    virtual std::string GetDetectedName() const { return m_detectedName; }
    virtual int GetDltMediumType();
    virtual DWORD GetMediumCapacity(uint64_t* bytes);
    virtual DWORD GetRemainingCapacity(uint64_t* bytes);
    virtual DWORD SetCompression(bool on);
    virtual DWORD GetBlockSize(DWORD* size);
    virtual int DetectDriveType();

    bool isUsable() const { return m_usable; }
    // The unit serial number (at most 10 characters); 0, 1 or 2.
    DWORD GetSerialNumber(std::string& serial);
    // LOG SENSE of the read (03) or write (02) error counter page.
    DWORD GetErrorCounters(bool read, SEQM_TapeErrorCounters& counters);
    // The family of a drive type: 11 to 19 for known types, else 10.
    static int FamilyOf(int driveType);

private:
    bool Run(const BYTE* cdb, DWORD cdbLength, BYTE direction, bool zero = true);
    bool ModeSense();
    // The capacity the medium's density stands for (MODE SENSE); 0, or 2
    // with a warning naming what could not be had.
    DWORD DensityCapacity(const wchar_t* what, uint64_t& bytes);

    bool m_usable = false;
    DWORD m_transferred = 0;
    SEQM_SCSICommand m_command;
    int m_driveType = kUnknown;
    std::string m_detectedName;
    char m_firmware[5] = {};
};

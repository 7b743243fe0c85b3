#pragma once
// The C records of a job ticket's elements, one per element of the Portable
// Job Ticket Format (the key each member stands for is named beside it).
//
// Conventions of every record:
// - a string is a pointer to its bytes (at least one zero byte after them)
//   and a byte count; a narrow name is a NUL-terminated char*;
// - an optional sub-element is an owned pointer (null when absent); an
//   element array is an owned block of contiguous records and a count; a
//   name list is an owned array of owned char* and a count;
// - the last member is the element's JTExtension: its PDF dictionary and
//   the C dictionary of changed keys;
// - members named reserved belong to the library: it keeps them zero and
//   gives them no meaning (whatever keys they might stand for travel in the
//   element's extension dictionary); callers copy them as they are;
// - the opaque blocks (t_JTOpaque8/16/84) are carried as they are.
// Everything a record points to lives on the C heap; the JTFree calls
// release it.
#include <stdint.h>

#include "jtlib/JTValues.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct t_JTOpaque8 {
    int32_t word[2];
} t_JTOpaque8;

typedef struct t_JTOpaque16 {
    int32_t word[4];
} t_JTOpaque16;

typedef struct t_JTOpaque84 {
    int32_t word[21];  // only word[12] and word[13] are carried by callers
} t_JTOpaque84;

// A PDF file specification (string form or dictionary /F, /Mac, /DOS, /Unix).
typedef struct t_JTFileSpec {
    char* spec;  // the simple string form
    int32_t specLength;
    char* fileSystem;  // /FS, NUL-terminated
    char* fSpec;  // /F
    int32_t fSpecLength;
    char* macSpec;  // /Mac
    int32_t macSpecLength;
    char* dosSpec;  // /DOS
    int32_t dosSpecLength;
    char* unixSpec;  // /Unix
    int32_t unixSpecLength;
} t_JTFileSpec;

// /File of a JTFile: kind 0 a file reference follows, 1 marks embedded in the
// ticket, other values the file follows the ticket.
typedef struct t_JTFileHolder {
    int32_t kind;
    t_JTFileSpec spec;
} t_JTFileHolder;

typedef struct t_JTAddress {
    int32_t reserved[26];
    JTExtension extension;
} t_JTAddress;

typedef struct t_JTAudit {
    t_JTAddress* author;  // /Author
    char* comment;        // /Comment
    int32_t commentLength;
    char* date;           // /Date
    int32_t dateLength;
    int32_t reserved[3];
    char* software;       // /Software
    int32_t softwareLength;
    JTExtension extension;
} t_JTAudit;

typedef struct t_JTFontPolicy {
    int32_t reserved[2];
    JTExtension extension;
} t_JTFontPolicy;

typedef struct t_JTFinishing {
    int32_t reserved[4];
    JTExtension extension;
} t_JTFinishing;

typedef struct t_JTColorantZoneDetails {
    int32_t reserved[4];
    JTExtension extension;
} t_JTColorantZoneDetails;

// One entry of /ColorantAliases: a colorant and the names that mean it.
typedef struct t_JTColorantAlias {
    char** aliases;
    int32_t aliasCount;
    char* colorantName;
    JTExtension extension;
} t_JTColorantAlias;

// One entry of /DeviceColorants of the trapping details.
typedef struct t_JTDeviceColorant {
    char* colorantName;  // /ColorantName
    int32_t reserved[3];
    JTExtension extension;
} t_JTDeviceColorant;

typedef struct t_JTPlaneOrder {
    int32_t reserved[2];
    char** planes;  // /Colorants, in plane order
    int32_t planeCount;
    JTExtension extension;
} t_JTPlaneOrder;

typedef struct t_JTTrappingDetails {
    t_JTDeviceColorant* deviceColorants;  // values of /DeviceColorants
    char** deviceColorantNames;           // its keys, parallel
    int32_t deviceColorantCount;
    char* colorantSetName;                // /ColorantSetName
    int32_t colorantSetNameLength;
    char** trappingOrder;                 // /TrappingOrder
    int32_t trappingOrderCount;
    int32_t reserved[2];
    JTExtension extension;
} t_JTTrappingDetails;

typedef struct t_JTColorantControl {
    t_JTColorantAlias* colorantAliases;  // /ColorantAliases
    int32_t colorantAliasCount;
    char** colorantOrder;                // /ColorantOrder
    int32_t colorantOrderCount;
    char** colorantParams;               // /ColorantParams
    int32_t colorantParamsCount;
    int32_t reserved[2];
    JTExtension extension;
} t_JTColorantControl;

typedef struct t_JTRendering {
    JTExtension* object1;  // three sub-dictionaries carried as they are
    int32_t reserved1[3];
    JTExtension* object2;
    int32_t reserved2;
    JTExtension* object3;
    t_JTOpaque8* block;
    int32_t reserved3[2];
    JTExtension extension;
} t_JTRendering;

typedef struct t_JTMedia {
    char* category;  // /Category
    int32_t categoryLength;
    char* color;     // /Color
    int32_t colorLength;
    t_JTOpaque16* block;
    int32_t reserved[2];
    JTExtension extension;
} t_JTMedia;

typedef struct t_JTMediaSource {
    char* mediaClass;  // /Class
    int32_t mediaClassLength;
    int32_t reserved1[3];
    t_JTMedia* medium;  // /Medium
    int32_t reserved2[2];
    JTExtension extension;
} t_JTMediaSource;

typedef struct t_JTMediaUsage {
    int32_t reserved[3];
    JTExtension extension;
} t_JTMediaUsage;

typedef struct t_JTTrapping {
    t_JTTrappingDetails* trappingDetails;  // /TrappingDetails
    int32_t reserved;
    JTExtension extension;
} t_JTTrapping;

typedef struct t_JTTrapRegions {
    char* trappingParams;  // /TrappingParameters: name of the parameter set
    float** trapZone;      // /TrapZone: one float array per zone, x and y alternating
    int32_t* trapZoneArrayCnts;
    int32_t trapZoneCnt;
    JTExtension extension;
} t_JTTrapRegions;

typedef struct t_JTTrappingParams {
    int32_t reserved1[6];
    t_JTColorantZoneDetails* colorantZoneDetails;  // values of /ColorantZoneDetails
    char** colorantZoneDetailsNames;               // its keys, parallel
    int32_t colorantZoneDetailsCount;
    int32_t reserved2;
    char* halftoneName;                            // /HalftoneName
    int32_t halftoneNameLength;
    int32_t reserved3[14];
    JTExtension extension;
} t_JTTrappingParams;

struct t_JTSheet;

typedef struct t_JTSignature {
    t_JTColorantControl* colorantControl;  // /ColorantControl
    int32_t reserved1[2];
    t_JTFinishing* finishing;              // /Finishing
    int32_t finishingCount;
    t_JTMediaSource* mediaSource;          // /MediaSource
    t_JTMediaUsage* mediaUsage;            // /MediaUsage
    int32_t reserved2;
    char* string1;  // carried as it is
    int32_t string1Length;
    struct t_JTSheet* sheets;              // /Sheets
    int32_t sheetCount;
    JTExtension extension;
} t_JTSignature;

typedef struct t_JTPlacedObject {
    float* ctm;                 // /CTM: six numbers
    int32_t reserved1[2];
    t_JTOpaque16* block;
    int32_t reserved2[6];
    float** sourceClipPath;     // /SourceClipPath: one float array per path
    int32_t* sourceClipPathArrayCnts;
    int32_t sourceClipPathCnt;
    int32_t reserved3[4];
    JTExtension extension;
} t_JTPlacedObject;

typedef struct t_JTSurface {
    t_JTColorantControl* colorantControl;  // /ColorantControl
    t_JTPlacedObject* placedObjects;       // /PlacedObjects
    int32_t placedObjectCount;
    int32_t reserved[3];
    JTExtension extension;
} t_JTSurface;

typedef struct t_JTSheet {
    t_JTOpaque8* block;
    int32_t reserved1;
    t_JTSurface* back;                     // /Back (side 1)
    t_JTColorantControl* colorantControl;  // /ColorantControl
    int32_t reserved2[4];
    t_JTSurface* front;                    // /Front (side 0)
    int32_t reserved3;
    t_JTMediaSource* mediaSource;          // /MediaSource
    t_JTMediaUsage* mediaUsage;            // /MediaUsage
    int32_t reserved4;
    JTExtension extension;
} t_JTSheet;

typedef struct t_JTLayout {
    t_JTColorantControl* colorantControl;  // /ColorantControl
    int32_t reserved1[2];
    t_JTFinishing* finishing;              // /Finishing
    int32_t reserved2[2];
    t_JTSignature* signatures;             // /Signatures
    int32_t signatureCount;
    char* string1;  // carried as it is
    int32_t string1Length;
    int32_t reserved3[4];
    JTExtension extension;
} t_JTLayout;

typedef struct t_JTPageRange {
    int32_t reserved1;
    t_JTColorantControl* colorantControl;  // /ColorantControl
    int32_t reserved2[2];
    int32_t reserved3;
    int32_t jTFile;       // /File: index into the document's /Files
    int32_t jTFileKnown;  // 1 when jTFile holds a value
    int32_t reserved4;
    t_JTOpaque16* block1;
    int32_t reserved5;
    t_JTRendering* rendering;  // /Rendering
    int32_t reserved6[10];
    t_JTOpaque8* block2;
    JTExtension extension;
} t_JTPageRange;

typedef struct t_JTJTFile {
    int32_t reserved1[2];
    t_JTAddress* addresses;
    int32_t addressCount;
    char* string1;  // four strings carried as they are
    int32_t string1Length;
    char* string2;
    int32_t string2Length;
    int32_t* items8;  // pairs of 32-bit words, carried as they are
    int32_t items8Count;
    t_JTFileHolder* file;                 // /File
    t_JTFileSpec* filesDictionary;        // values of /FilesDictionary
    char** filesDictionaryNames;          // its keys (colorant names), parallel
    int32_t filesDictionaryCount;
    int32_t reserved2;
    char* fileType;                       // /FileType: a MIME type
    int32_t fileTypeLength;
    int32_t* items4;  // 32-bit words, carried as they are
    int32_t items4Count;
    int32_t reserved3;
    char* string3;
    int32_t string3Length;
    t_JTPlaneOrder* planeOrders;          // /PlaneOrders
    int32_t planeOrderCount;
    char* string4;
    int32_t string4Length;
    int32_t reserved4;
    JTExtension extension;
} t_JTJTFile;

typedef struct t_JTDocument {
    int32_t reserved1;
    t_JTColorantControl* colorantControl;  // /ColorantControl
    char* comment;                         // /Comment
    int32_t commentLength;
    int32_t reserved2[2];
    t_JTJTFile* files;                     // /Files
    int32_t fileCount;
    int32_t reserved3;
    t_JTOpaque16* block;
    char* name;                            // /Name
    int32_t nameLength;
    int32_t reserved4;
    t_JTPageRange* pageRanges;             // /Pages
    int32_t pageRangeCount;
    t_JTRendering* rendering;              // /Rendering
    int32_t reserved5[10];
    JTExtension extension;
} t_JTDocument;

typedef struct t_JTJobTicketContents {
    int32_t reserved1[3];
    t_JTColorantControl* colorantControl;  // /ColorantControl
    int32_t reserved2[2];
    char* string1;  // three strings carried as they are
    int32_t string1Length;
    int32_t reserved3[2];
    t_JTDocument* documents;               // /Documents
    int32_t documentCount;
    char* string2;
    int32_t string2Length;
    t_JTFinishing* finishing;              // /Finishing
    int32_t reserved4;
    t_JTFontPolicy* fontPolicy;            // /FontPolicy
    int32_t reserved5;
    int32_t value1;  // carried as it is
    int32_t reserved6;
    char* jobName;                         // /JobName
    int32_t jobNameLength;
    t_JTLayout* layout;                    // /Layout
    t_JTDocument* markDocuments;           // /MarkDocuments
    int32_t markDocumentCount;
    t_JTOpaque16* block;
    t_JTMediaSource* mediaSource;          // /MediaSource
    t_JTMediaUsage* mediaUsage;            // /MediaUsage
    int32_t reserved7[2];
    t_JTRendering* rendering;              // /Rendering
    t_JTOpaque84* record84;
    char* string3;
    int32_t string3Length;
    int32_t reserved8;
    t_JTTrapping* trapping;                // /Trapping
    int32_t reserved9[4];
    t_JTTrappingParams* trappingParams;    // values of /TrappingParameters
    char** trappingParamsNames;            // its keys, parallel
    int32_t trappingParamsCount;
    t_JTTrapRegions* trapRegions;          // /TrapRegions
    int32_t trapRegionCount;
    int32_t value2;  // carried as they are
    int32_t value3;
    JTExtension extension;
    int32_t reserved10;
} t_JTJobTicketContents;

typedef struct t_JTJobTicket {
    t_JTAudit* audits;                 // /A
    int32_t auditCount;
    t_JTJobTicketContents* contents;   // /Cn
    int32_t contentsCount;
    int32_t reserved[4];
    float version;                     // /Version
    int32_t versionKnown;              // 1 when version holds a value
    JTExtension extension;
} t_JTJobTicket;

// What opening a ticket file hands out, and what a caller hands back to
// write it.
typedef struct t_JTFullJobTicket {
    t_JTJobTicket* jobTicket;
    char* path;  // the ticket file in PDF file-specification form
    int32_t pathLength;
    uint32_t document;  // the open document the ticket came from, 0 for none
} t_JTFullJobTicket;

#ifdef __cplusplus
}
#endif

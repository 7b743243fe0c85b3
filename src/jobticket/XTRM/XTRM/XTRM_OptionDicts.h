#pragma once
// The ticket's typed option dictionaries and the arrays of them, each built
// from its key table (Keys(): the rows in registration order). The classes
// with a type name write it as their Type key when written as a value of
// their own.
#include "XTRM/XTRM_ExtensionDictArray.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_ScreenMaps.h"

#define XTRM_OPTION_DICT_CLASS(Class)                                                                                  \
    class Class : public XTRM_OptionDict {                                                                             \
    public:                                                                                                            \
        Class();                                                                                                       \
        static XTRM_OptionTable Keys();                                                                                \
    }

// Elements of arrays.
XTRM_OPTION_DICT_CLASS(XTRM_ExportImpositionInfo);  // Type KVR_ImpositionToExport
XTRM_OPTION_DICT_CLASS(XTRM_ToskaSignature);
XTRM_OPTION_DICT_CLASS(XTRM_Layer);  // Type KVR_Layer

class XTRM_ExportImpositionInfoArray : public XTRM_ExtensionDictArray<XTRM_ExportImpositionInfo, true> {};
class XTRM_ToskaSignatureArray : public XTRM_ExtensionDictArray<XTRM_ToskaSignature, false> {};
class XTRM_LayerArray : public XTRM_ExtensionDictArray<XTRM_Layer, true> {};

// The ticket's export and import options.
XTRM_OPTION_DICT_CLASS(XTRM_ExportOptions);  // Type KVR_ExportOptions
XTRM_OPTION_DICT_CLASS(XTRM_ImportOptions);  // Type KVR_ImportOptions

// The imposition product's options.
XTRM_OPTION_DICT_CLASS(XTRM_ToskaProfile);
XTRM_OPTION_DICT_CLASS(XTRM_ToskaErrorHandling);
XTRM_OPTION_DICT_CLASS(XTRM_Toska);

// Screening, thumbnails, marks, CIP3, Copydot and colour management.
XTRM_OPTION_DICT_CLASS(XTRM_Screening);
XTRM_OPTION_DICT_CLASS(XTRM_ZelThumbnails);
XTRM_OPTION_DICT_CLASS(XTRM_MarksInfo);
XTRM_OPTION_DICT_CLASS(XTRM_CIP3);
XTRM_OPTION_DICT_CLASS(XTRM_CopydotOutputOptions);  // Type KVR_CopydotOutputOptions
XTRM_OPTION_DICT_CLASS(XTRM_HdagCmm);

// Generate options and layout extras.
XTRM_OPTION_DICT_CLASS(XTRM_GenerateOptions);  // Type KVR_GenerateOptions
XTRM_OPTION_DICT_CLASS(XTRM_ImpositionStamp);  // Type KVR_ImpositionStamp
XTRM_OPTION_DICT_CLASS(XTRM_LayoutExtras);     // Type KVR_LayoutExtras

// Output media options, proofer, and the file's page dictionaries.
XTRM_OPTION_DICT_CLASS(XTRM_OutputDcsDict);
XTRM_OPTION_DICT_CLASS(XTRM_OstraProofConfig);
XTRM_OPTION_DICT_CLASS(XTRM_SourcePage);  // Type KVR_SourcePage
XTRM_OPTION_DICT_CLASS(XTRM_JTFilespec);  // Type Filespec
XTRM_OPTION_DICT_CLASS(XTRM_PageInfo);    // Type KVR_PageInfo

// A JT file's source pages, and its pages' information. A new page-info
// element is preset: KVR_PageNumber -1, KVR_PageTrim (0, 0) and
// KVR_PageGeometryCTM the identity, so an element read from a ticket holds
// them where its dictionary lacks them (and writes them back).
class XTRM_SourcePageArray : public XTRM_ExtensionDictArray<XTRM_SourcePage, true> {};
class XTRM_PageInfoArray : public XTRM_ExtensionDictArray<XTRM_PageInfo, true> {
public:
    void Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements = 0);
};

// A placed object's extras and extra geometry, and a surface's
// separations.
XTRM_OPTION_DICT_CLASS(XTRM_PlacedObjectExtras);  // Type KVR_PlacedObjectExtras
XTRM_OPTION_DICT_CLASS(XTRM_ExtraGeometry);
XTRM_OPTION_DICT_CLASS(XTRM_SeparationInfo);  // Type KVR_SeparationInfo

class XTRM_ExtraGeometryArray : public XTRM_ExtensionDictArray<XTRM_ExtraGeometry, false> {};
class XTRM_SeparationInfoArray : public XTRM_ExtensionDictArray<XTRM_SeparationInfo, true> {};

#undef XTRM_OPTION_DICT_CLASS

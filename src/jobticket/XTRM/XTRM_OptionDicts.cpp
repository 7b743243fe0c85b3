/*
 * Describes the job ticket dictionaries as constant tables and defines one class for each table. A
 * row gives the key, the kind of value and, in some rows, a default, while Sub rows nest another
 * dictionary or array class. The macro at the end gives a class its Keys method and a constructor
 * that passes the table to XTRM_OptionDict, which creates and registers the entries in row order.
 * A row without a default is not the same as one with False or 0.0: the first registers with no
 * default, the second with a real one.
 */
#include "XTRM/XTRM_OptionDicts.h"

// The key tables: one row per key, in registration order.

#include "private/iXTRM_OptionRows.h"

namespace {

using namespace iXTRM_OptionRows;

// KVR_SignatureNumber is a list of strings despite its singular name, so it has to be asked for as
// a string array and not as an Int. The list registers with a count of 0.
const XTRM_OptionKey kExportImpositionInfo[] = {
    {"Type", Name},
    {"KVR_ImpositionID", String},
    {"KVR_SignatureNumber", StringArray},
};

// There is no Type row, so the class passes nullptr as its type name below. Giving it a name
// without adding a Type row would make the constructor's search for that entry fail. The two
// template keys appear again in kToska with the same kinds.
const XTRM_OptionKey kToskaSignature[] = {
    {"KVR_ToskaSignature", String}, {"KVR_ToskaTemplateFilePath", Path}, {"KVR_ToskaTemplate", String},
    {"KVR_PageCount", Int},         {"KVR_DeliveryCount", Int},          {"KVR_FirstPageNumber", Int},
};

// The two NameArray rows and KVR_Versions are built differently: name lists use the count and
// default of the row, while a StringArray registers with a count of 0 and no default.
const XTRM_OptionKey kLayer[] = {
    {"Type", Name},
    {"KVR_LayerName", String},
    {"KVR_LayerIDByJob", Int},
    {"KVR_ColorantNames", NameArray},
    {"KVR_PlateMappings", NameArray},
    {"KVR_Versions", StringArray},
    {"KVR_CommonLayer", Bool},
};

// In the export destination, the doubled backslashes are C++ escapes, so the stored text is
// %JOB%\UserDefinedFolders\Export. The row is a String and not a Path, and %JOB% is passed on here
// as plain text. The size limit is given as a double like the other numeric defaults and becomes
// the int32_t 3145728 without loss.
const XTRM_OptionKey kExportOptions[] = {
    {"Type", Name},
    {"KVR_TaskID", Int},
    {"KVR_ExportDestination", String, XTRM_Default("%JOB%\\UserDefinedFolders\\Export")},
    {"KVR_ExportFileName", String},
    {"KVR_ExportOverwriteExistingFile", Bool, True},
    {"KVR_JTCreator", String},
    {"KVR_ImpositionID", String},
    {"KVR_PageSetID", String},
    {"KVR_SubPageElementIDList", StringArray},
    {"KVR_ExportIncludeSubPages", Bool, True},
    {"KVR_UseBackwardCompatibleFormat", Bool, True},
    {"KVR_MaxSizeOfJobExportInKB", Int, XTRM_Default(3145728.0)},
    Sub<XTRM_ExportImpositionInfoArray>("KVR_ImpositionToExport"),
};

// KVR_WorkflowContext and KVR_ImportOverwriteAPAFile are Bool rows without a default, unlike the
// other Bool rows here, so the table does not supply false for them. The policy rows are Names, so
// their defaults go through NarrowDefault and not WideDefault. KVR_ToskaSides turns 2.0 into the
// integer 2. The signature and web ranges have no default, while the matching ImportAll and
// AllWebs flags default to true.
const XTRM_OptionKey kImportOptions[] = {
    {"Type", Name},
    {"KVR_WorkflowContext", Bool},
    {"KVR_TaskID", Int},
    {"KVR_InputFilePath", String},
    {"KVR_OrigInputFilePath", String},
    {"KVR_PageSetName", String},
    {"KVR_PageSetPrefix", String},
    {"KVR_PageSetStartPos", Int},
    {"KVR_ImpositionName", String},
    {"KVR_PageSetPolicy", Name, XTRM_Default("NewPageSetNewImposition")},
    {"KVR_PageAssignmentPolicy", Name, XTRM_Default("LoseOldApplyNewForce")},
    {"KVR_ImportOverwriteAPAFile", Bool},
    {"KVR_ContinueJobImportIfCRCError", Bool, False},
    {"KVR_ImportCenterPage", Name, XTRM_Default("HonorExisting")},
    {"KVR_SetInitialSeparations", Bool, False},
    {"KVR_AutoPageAssignment", Bool, False},
    {"KVR_ToskaDeviceName", String},
    {"KVR_ToskaProfileName", String},
    {"KVR_ToskaImportAll", Bool, True},
    {"KVR_ToskaSignatureRange", String},
    {"KVR_ToskaSides", Int, XTRM_Default(2.0)},
    {"KVR_ToskaAllWebs", Bool, True},
    {"KVR_ToskaWebRange", String},
};

// Nested in kToska under KVR_Profile. Each row has a default, so a fresh profile is fully
// described by this table: page order reversal, pad pages and punch marks are on, and the other
// flags are off.
const XTRM_OptionKey kToskaProfile[] = {
    {"KVR_AutoreversePageOrder", Bool, True},
    {"KVR_AutocenterPages", Bool, False},
    {"KVR_AddPadPages", Bool, True},
    {"KVR_DisplayPunchMark", Bool, True},
    {"KVR_PrintSideCenterMarks", Bool, False},
    {"KVR_PrintCropMarksForBleedBounds", Bool, False},
    {"KVR_Printer", String, Empty},
};

// A dictionary of its own even with a single key, because kToska nests it under KVR_ErrorHandling.
// Moving the row up into kToska would change where the value sits in the ticket.
const XTRM_OptionKey kToskaErrorHandling[] = {
    {"KVR_IgnoreMissingCustomMarks", Bool, False},
};

// KVR_RelocateInputFiles is a String although it reads like a flag, whereas
// KVR_OverwriteInputFiles is a true Bool. Asking for the wrong class under either key does not
// match the entry. The last three rows create whole nested objects, two of them from the tables
// just above.
const XTRM_OptionKey kToska[] = {
    {"KVR_BindingStyle", String},
    {"KVR_ToskaTemplate", String},
    {"KVR_ToskaTemplateFilePath", Path},
    {"KVR_GeneratedFileDestination", String},
    {"KVR_OutputFileName", String},
    {"KVR_OutputElementId", Int},
    {"KVR_InputFilesDestination", String},
    {"KVR_RelocateInputFiles", String, Empty},
    {"KVR_OverwriteInputFiles", Bool, False},
    Sub<XTRM_ToskaProfile>("KVR_Profile"),
    Sub<XTRM_ToskaErrorHandling>("KVR_ErrorHandling"),
    Sub<XTRM_ToskaSignatureArray>("KVR_ToskaSignatures"),
};

// Numeric defaults are written as doubles and take the row's kind: KVR_MinBlackDot gets the
// integer 1, and KVR_PlateCappingTint gets the float nearest to 0.99, so compare it with a float
// and not with the double 0.99. KVR_OverrideAllScreenAngles has no default, so the table supplies
// no angle, not even 0. KVR_WrenlowClassic and KVR_WrenlowAdvanced both default to true, so
// neither flag rules out the other here. Colorant mappings and angles have their own nested
// classes, while the calibration target is a plain XTRM_ExtensionDict.
const XTRM_OptionKey kScreening[] = {
    {"KVR_ScreenSystemName", String},
    {"KVR_DotShape", String},
    {"KVR_RulingOrFeatureSize", Float},
    Sub<XTRM_ScreenMappingsDict>("KVR_ColorantScreenMappings"),
    Sub<XTRM_ScreenAnglesDict>("KVR_ColorantScreenAngles"),
    Sub<XTRM_ExtensionDict>("KVR_ColorantCalibrationTarget"),
    {"KVR_RotateScreenWithPage", Bool, False},
    {"KVR_MirrorScreenWithPage", Bool, True},
    {"KVR_SolidScreening", Bool, False},
    {"KVR_SetHalftonePhasePerPage", Bool, False},
    {"KVR_SolidScreeningTint", Float},
    {"KVR_OverrideAllScreenAngles", Float},
    {"KVR_MinBlackDot", Int, XTRM_Default(1.0)},
    {"KVR_MinWhiteDot", Int, XTRM_Default(1.0)},
    {"KVR_PlateCappingScreening", String},
    {"KVR_PlateCappingTint", Float, XTRM_Default(0.99)},
    {"KVR_PlateCappingKeepAway", Int, XTRM_Default(0.0)},
    {"KVR_PlateCappingPixelX", Int, XTRM_Default(1.0)},
    {"KVR_PlateCappingPixelY", Int, XTRM_Default(1.0)},
    {"KVR_PlateCappingEnabled", Bool, False},
    {"KVR_WrenlowClassic", Bool, True},
    {"KVR_ScaffoldingSize", Int},
    {"KVR_MinCalibrationTint", Float},
    {"KVR_YellowStretch", Bool, True},
    {"KVR_GRatio", Float},
    {"KVR_CycleSpots", Bool, False},
    {"KVR_DefaultColor", String},
    {"KVR_WrenlowAdvanced", Bool, True},
    {"KVR_AdvancedWrenlowStartDistance", Int, XTRM_Default(0.0)},
    {"KVR_AdvancedWrenlowEndDistance", Int, XTRM_Default(0.0)},
    {"KVR_AdvancedWrenlowMergeDistance", Int, XTRM_Default(0.0)},
    {"KVR_AdvancedWrenlowCutoffPercentage", Float, XTRM_Default(0.0)},
    {"KVR_AdvancedWrenlowDotSize", Int, XTRM_Default(0.0)},
    {"KVR_GravureOutlineWidth", Int},
    {"KVR_GravureOutlineMinTint", Float},
};

// The X and Y resolutions are separate rows, each turning 6.0 into 6, so a new default has to be
// set in both. Embedded and external generation both start as false.
const XTRM_OptionKey kZelThumbnails[] = {
    {"KVR_ResolutionX", Int, XTRM_Default(6.0)},
    {"KVR_ResolutionY", Int, XTRM_Default(6.0)},
    {"KVR_GenerateEmbedded", Bool, False},
    {"KVR_GenerateExternal", Bool, False},
};

// A Rect default is one number applied to each element, so 9.0 for KVR_TrimProtectDistance means 9
// in all positions of the rectangle. KVR_UnassignedPageBleedArray is such a Rect despite its name,
// and KVR_UnassignedPageBleed is a separate Float. Both start at 9, but changing one default
// leaves the other as it was. The "None" default is a real name value and not a missing entry.
const XTRM_OptionKey kMarksInfo[] = {
    {"KVR_SheetMarksFile", String},
    {"KVR_PageMarksFile", String},
    {"KVR_PageMarksEdge", Name},
    {"KVR_PageMarksDistance", Float},
    {"KVR_CropMarkDistance", Float, XTRM_Default(9.0)},
    {"KVR_CropMarkLength", Float, XTRM_Default(18.0)},
    {"KVR_DrawTrimProtectBox", Bool, False},
    {"KVR_TrimProtectDistance", Rect, XTRM_Default(9.0)},
    {"KVR_ImpositionTrimBleedMarks", Name, XTRM_Default("None")},
    {"KVR_UnassignedPageBleedArray", Rect, XTRM_Default(9.0)},
    {"KVR_TrimAdjustDistance", Rect, XTRM_Default(0.0)},
    {"KVR_UnassignedPageBleed", Float, XTRM_Default(9.0)},
    {"KVR_SheetMarksEdge", Name},
    {"KVR_SheetMarksDistance", Float},
    {"KVR_SheetMarksJustification", Name},
    {"KVR_PageMarksCalibrate", Bool, True},
    {"KVR_SheetMarksCalibrate", Bool, True},
    {"KVR_MarksDir", String},
};

// The transfer keys are plain values; the password is a secret that no log
// line or dump may show.
const XTRM_OptionKey kCIP3[] = {
    {"KVR_CIP3PreviewFileDestination", Path},
    {"KVR_CIP3Generation", Bool},
    {"KVR_CIP3OutputDestination", Path},
    {"KVR_CIP3FilenameTemplate", String},
    {"KVR_CIP3UseCustomFileNaming", Bool},
    {"KVR_CIP3ConfigFilename", Path},
    {"KVR_CIP3PreviewOutputResolution", String},
    {"KVR_CIP3PreviewPathArray", PathArray},
    {"KVR_CIP3WriteMode", Name},
    {"KVR_CIP3PressInterface", Name},
    {"KVR_CIP3RotateCtpToPress", Int},
    {"KVR_CIP3SuppressFinalOutput", Bool},
    {"KVR_CIP3ImageHeight", Float},
    {"KVR_CIP3ImageWidth", Float},
    {"KVR_CIP3SendUsingFTP", Bool},
    {"KVR_CIP3FTPAddress", String},
    {"KVR_CIP3FTPLogonName", String},
    {"KVR_CIP3FTPPassword", String},
    {"KVR_CIP3DeleteFileAfterFTP", Bool},
    {"KVR_CIP3UniqueTaskId", String},
    {"KVR_JDFJobID", String},
    {"KVR_JDFJobPartID", String},
    {"KVR_JDFLayoutDescriptiveName", String},
    {"KVR_JDFSignatureDescriptiveName", String},
    {"KVR_JDFSheetDescriptiveName", String},
    {"KVR_JDFLayoutID", String},
    {"KVR_ToskaJobID", String},
};

// The calibration curve default is passed on as literal text. Its percent signs are not format
// escapes, so the spaces and both pairs of signs belong to the value and must match exactly
// wherever it is compared.
const XTRM_OptionKey kCopydotOutputOptions[] = {
    {"Type", Name},
    {"KVR_CopydotOutputResample", Bool, True},
    {"KVR_CopydotOutputDescreen", Bool, True},
    {"KVR_CopydotOutputCalibrateCurve", String, XTRM_Default("%% NONE %%")},
};

// These keys carry no KVR_ prefix, and lookups compare them exactly, so adding one would make them
// different keys. Only TargetResolution has a default, the integer 2400. The Bool rows have none,
// so code that reads them has to tell an absent flag from a false one. For the CMYK and RGB
// profiles, the Path row holds the profile and the matching From row is a Name.
const XTRM_OptionKey kHdagCmm[] = {
    {"CalGraphicsRI", Name},
    {"CalGraphicsRIFromPDF", Bool},
    {"CalImageRI", Name},
    {"CalImageRIFromPDF", Bool},
    {"CMYKGraphicsBlackAsBlackOnly", Bool},
    {"CMYKGraphicsProfile", Path},
    {"CMYKGraphicsProfileFrom", Name},
    {"CMYKGraphicsRI", Name},
    {"CMYKGraphicsRIFromPDF", Bool},
    {"CMYKImageBlackAsBlackOnly", Bool},
    {"CMYKImageProfile", Path},
    {"CMYKImageProfileFrom", Name},
    {"CMYKImageRI", Name},
    {"CMYKImageRIFromPDF", Bool},
    {"EnableOverprintCMYForGray", Bool},
    {"EnableOPMCMYK", Bool},
    {"IgnoreEmbeddedProfiles", Bool},
    {"KnockoutColors", Bool},
    {"KnockoutCMYKWhite", Bool},
    {"MatchCMYKGraphics", Bool},
    {"MatchCMYKImage", Bool},
    {"MatchColorTableOnly", Bool},
    {"MatchRGBGraphics", Bool},
    {"MatchRGBImage", Bool},
    {"OverprintBlack", Bool},
    {"OverprintRichBlack", Bool},
    {"Proof", Bool},
    {"RGBGraphicsProfile", Path},
    {"RGBGraphicsProfileFrom", Name},
    {"RGBGraphicsRI", Name},
    {"RGBGraphicsRIFromPDF", Bool},
    {"RGBImageProfile", Path},
    {"RGBImageProfileFrom", Name},
    {"RGBImageRI", Name},
    {"RGBImageRIFromPDF", Bool},
    {"ResolveAmbiguousSpots", Bool},
    {"SpotAutoAliasing", Bool},
    {"TargetProfile", Path},
    {"UseSmartConversionMethod", Bool},
    {"DoRasterCM", Bool},
    {"ExpectedSourceSpaceProfile", Path},
    {"HonourOutputIntents", Bool},
    {"TreatPureGrayRGBAsGray", Bool},
    {"FlattenOverprints", Bool},
    {"TargetResolution", Int, XTRM_Default(2400.0)},
    {"ProcessCEPSData", Bool},
    {"ProcessMarksDocs", Bool},
    {"ColormatchBitmaps", Bool},
};

// KVR_CheckIfAllLayersLinked reads like a flag but is an Int with default 0, so it must be asked
// for as an Int entry. The two resolution rows are Floats without a default.
const XTRM_OptionKey kGenerateOptions[] = {
    {"Type", Name},
    {"KVR_ForceOverprint", Bool, False},
    {"KVR_PositionResolution", Float},
    {"KVR_TintResolution", Float},
    Sub<XTRM_LayerArray>("KVR_Layers"),
    {"KVR_GenerateStartTime", Int, XTRM_Default(0.0)},
    {"KVR_ErrorLayerName", String},
    {"KVR_BlendLayers", Bool, False},
    {"KVR_CheckIfAllLayersLinked", Int, XTRM_Default(0.0)},
    {"KVR_IgnoreCommonObjectDifferences", Bool, False},
};

// KVR_ImpositionId and KVR_PageSetId end in "Id" here, but kExportOptions spells them with "ID".
// Lookup is case-sensitive, so these are different keys and the spellings must not be unified. No
// row has a default, so a stamp holds only what was read or set, apart from its Type.
const XTRM_OptionKey kImpositionStamp[] = {
    {"Type", Name},
    {"KVR_ImpositionName", String},
    {"KVR_ImpositionId", String},
    {"KVR_ImpositionRowVersionId", Int},
    {"KVR_PageSetId", String},
    {"KVR_PageSetRowVersionId", Int},
    {"KVR_PageSetAssignmentStamp", Int},
    {"KVR_PageSetLength", Int},
    {"KVR_PageSetPrefix", String},
    {"KVR_PageSetName", String},
    {"KVR_PageSetStartingPosition", Int},
};

// The nested stamp has a Type entry of its own, separate from the one in this table. Writing
// therefore names two types, KVR_LayoutExtras outside and KVR_ImpositionStamp inside.
const XTRM_OptionKey kLayoutExtras[] = {
    {"Type", Name},
    Sub<XTRM_ImpositionStamp>("KVR_ImpositionStamp"),
};

// The output intent rows have no default, in contrast to the other plain values here, so nothing
// is supplied for them when they are absent. KVR_ApplyCTM is the only flag that defaults to true.
// The preview and shading resolutions each start at 72 but are independent rows.
const XTRM_OptionKey kOutputDcsDict[] = {
    {"KVR_DCSFormat", String, Empty},
    {"KVR_DCSCompression", String, Empty},
    {"KVR_DCSEncoding", String, Empty},
    {"KVR_DCSTiffPreviewCreate", Bool, False},
    {"KVR_DCSTiffPreviewResolution", Int, XTRM_Default(72.0)},
    {"KVR_DCSVectorPreserveOffsets", Bool, False},
    {"KVR_DCSVectorRenderShadings", Bool, False},
    {"KVR_OutlineFonts", Bool, False},
    {"KVR_ApplyCTM", Bool, True},
    {"KVR_DeleteTraps", Bool, False},
    {"KVR_TrimMedia", Bool, False},
    {"KVR_PreservePDFLayers", Bool, False},
    {"KVR_OutputComposite", Bool, False},
    {"KVR_RetainInputFormat", Bool, False},
    {"KVR_MultipageDoc", Bool, False},
    {"KVR_UseOPP", Bool, False},
    {"KVR_DCSVectorRenderShadingsResolution", Int, XTRM_Default(72.0)},
    {"KVR_PDFAlternateImagesRequested", Bool, False},
    {"KVR_PDFOutputFileName", String, Empty},
    Sub<XTRM_LayerArray>("KVR_Layers"),
    {"KVR_OutputIntentStandardProfile", Bool},
    {"KVR_OutputIntentName", String},
    {"KVR_OutputIntentProfilePath", Path},
    {"KVR_CreatePreflightReport", Bool, False},
    {"KVR_PreflightReportName", String, Empty},
};

// Each row has a default. The caption details have their own flags, all false, so turning on
// KVR_OstraCaptionEnabled alone selects none of them. The number of proofs starts at 1.
const XTRM_OptionKey kOstraProofConfig[] = {
    {"KVR_OstraServer", String, Empty},
    {"KVR_OstraProofingProcess", String, XTRM_Default("NoCalibration")},
    {"KVR_OstraControlStripEnabled", Bool, False},
    {"KVR_OstraCaptionEnabled", Bool, False},
    {"KVR_OstraCaptionJobName", Bool, False},
    {"KVR_OstraCaptionProoferName", Bool, False},
    {"KVR_OstraCaptionMediaType", Bool, False},
    {"KVR_OstraCaptionCreationTime", Bool, False},
    {"KVR_OstraCaptionICCProfile", Bool, False},
    {"KVR_OstraCaptionCalibrationCheckedTime", Bool, False},
    {"KVR_OstraCaptionUserNotes", Bool, False},
    {"KVR_OstraSheetTemplateGuid", String, Empty},
    {"KVR_OstraAllowTiling", Bool, False},
    {"KVR_OstraNumberOfProofs", Int, XTRM_Default(1.0)},
};

// KVR_LayerIDsByJob is an integer list, while the similar KVR_LayerIDByJob in kLayer is a single
// Int. The two keys differ by one letter and need different entry classes.
const XTRM_OptionKey kSourcePage[] = {
    {"Type", Name},      {"KVR_LayerIDsByJob", IntArray},  {"KVR_SourcePageName", String},
    {"KVR_Merge", Bool}, {"KVR_SourcePageGeometry", Rect},
};

// The keys and the type name Filespec follow the PDF file specification dictionary, so their
// spelling is fixed by that format and they take no KVR_ prefix.
const XTRM_OptionKey kJTFilespec[] = {
    {"Type", Name}, {"F", String}, {"Mac", String}, {"DOS", String}, {"Unix", String},
};

// KVR_ThumbPath is a nested file specification and not a Path value, so its text has to be reached
// through the inner dictionary. The matrix registers without a default, and adding one to its row
// would have no effect.
const XTRM_OptionKey kPageInfo[] = {
    {"Type", Name},
    {"KVR_PageNumber", Int},
    {"KVR_PageTrim", Size},
    {"KVR_PageGeometryCTM", Matrix},
    Sub<XTRM_JTFilespec>("KVR_ThumbPath"),
};

// Only KVR_CenterPageFlag has a default. The layer, run list and cluster numbers have none, so an
// absent number is not turned into 0 by this table.
const XTRM_OptionKey kPlacedObjectExtras[] = {
    {"Type", Name},
    {"KVR_PageGeometryCTM", Matrix},
    {"KVR_LayerNumber", Int},
    {"KVR_RunListNumber", Int},
    {"KVR_POClusterNumber", Int},
    {"KVR_CenterPageFlag", Bool, False},
};

// The clip quad asks for eight floats, enough for four corners with an x and a y each, so it can
// describe a shape that the Rect used for the trim box cannot.
const XTRM_OptionKey kExtraGeometry[] = {
    {"KVR_POEG_TrimBox", Rect},
    Floats("KVR_POEG_ClipQuad", 8),
    {"KVR_POEG_ImpositionPlanName", String},
    {"KVR_POEG_RunListPageNum", Int},
};

// The color is a Name and the base layer a String, so the two need different entry classes even
// though both hold a name.
const XTRM_OptionKey kSeparationInfo[] = {
    {"Type", Name},          {"KVR_Versions", StringArray}, {"KVR_IsCommon", Bool},
    {"KVR_ColorName", Name}, {"KVR_BaseLayerName", String},
};

}  // namespace

// Keys uses only the constant table and no object state, which matters because the constructor
// calls it before the base class is built. A new dictionary needs a table above, a line below and
// a class that declares both members.
#define XTRM_OPTION_DICT(Class, table, typeName)                                                                       \
    XTRM_OptionTable Class::Keys() { return XTRM_MakeOptionTable(table); }                                             \
    Class::Class() : XTRM_OptionDict(Keys(), typeName) {}

// The type name must be given exactly when the table has a Type row, and nullptr otherwise. It is
// written into the ticket and does not always follow the class name: XTRM_ExportImpositionInfo
// uses KVR_ImpositionToExport, and XTRM_JTFilespec uses Filespec.
XTRM_OPTION_DICT(XTRM_ExportImpositionInfo, kExportImpositionInfo, "KVR_ImpositionToExport")
XTRM_OPTION_DICT(XTRM_ToskaSignature, kToskaSignature, nullptr)
XTRM_OPTION_DICT(XTRM_Layer, kLayer, "KVR_Layer")
XTRM_OPTION_DICT(XTRM_ExportOptions, kExportOptions, "KVR_ExportOptions")
XTRM_OPTION_DICT(XTRM_ImportOptions, kImportOptions, "KVR_ImportOptions")
XTRM_OPTION_DICT(XTRM_ToskaProfile, kToskaProfile, nullptr)
XTRM_OPTION_DICT(XTRM_ToskaErrorHandling, kToskaErrorHandling, nullptr)
XTRM_OPTION_DICT(XTRM_Toska, kToska, nullptr)
XTRM_OPTION_DICT(XTRM_Screening, kScreening, nullptr)
XTRM_OPTION_DICT(XTRM_ZelThumbnails, kZelThumbnails, nullptr)
XTRM_OPTION_DICT(XTRM_MarksInfo, kMarksInfo, nullptr)
XTRM_OPTION_DICT(XTRM_CIP3, kCIP3, nullptr)
XTRM_OPTION_DICT(XTRM_CopydotOutputOptions, kCopydotOutputOptions, "KVR_CopydotOutputOptions")
XTRM_OPTION_DICT(XTRM_HdagCmm, kHdagCmm, nullptr)
XTRM_OPTION_DICT(XTRM_GenerateOptions, kGenerateOptions, "KVR_GenerateOptions")
XTRM_OPTION_DICT(XTRM_ImpositionStamp, kImpositionStamp, "KVR_ImpositionStamp")
XTRM_OPTION_DICT(XTRM_LayoutExtras, kLayoutExtras, "KVR_LayoutExtras")
XTRM_OPTION_DICT(XTRM_OutputDcsDict, kOutputDcsDict, nullptr)
XTRM_OPTION_DICT(XTRM_OstraProofConfig, kOstraProofConfig, nullptr)
XTRM_OPTION_DICT(XTRM_SourcePage, kSourcePage, "KVR_SourcePage")
XTRM_OPTION_DICT(XTRM_JTFilespec, kJTFilespec, "Filespec")
XTRM_OPTION_DICT(XTRM_PageInfo, kPageInfo, "KVR_PageInfo")
XTRM_OPTION_DICT(XTRM_PlacedObjectExtras, kPlacedObjectExtras, "KVR_PlacedObjectExtras")
XTRM_OPTION_DICT(XTRM_ExtraGeometry, kExtraGeometry, nullptr)
XTRM_OPTION_DICT(XTRM_SeparationInfo, kSeparationInfo, "KVR_SeparationInfo")

#pragma once
// The contents level of a job ticket: its documents and mark documents,
// the single elements (layout, font policy, media source and usage,
// colorant control, finishing, rendering, trapping), named trapping
// parameter sets, trap regions, the job name, the archiver data, the
// colour table, the registered contents keys, the default screens per
// colorant and the single settings of margins, offsets, orientations and
// fitting.
//
// Everything read is written back: a contents read from a record always
// writes itself back in full, keys it does not know included; a contents
// never read nor changed leaves the record as it is.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_Document.h"
#include "XTRM/XTRM_ExtensionColorTable.h"
#include "XTRM/XTRM_Geometry.h"
#include "XTRM/XTRM_Layout.h"
#include "XTRM/XTRM_MediaSource.h"
#include "XTRM/XTRM_MediaUsage.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_Owned.h"
#include "XTRM/XTRM_PlainElement.h"
#include "XTRM/XTRM_RecordImage.h"
#include "XTRM/XTRM_Rendering.h"
#include "XTRM/XTRM_TrapRegion.h"
#include "XTRM/XTRM_Trapping.h"
#include "XTRM/XTRM_TrappingParam.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_Extension;

class XTRM_JobTicketContents : protected XTRM_RegisteredKeys {
public:
    using TrappingParamsMap = std::map<RWCString, XTRM_TrappingParam>;
    using TrappingParamsPosition = TrappingParamsMap::const_iterator;

    XTRM_JobTicketContents();
    // Reads the record: its elements, then its extension keys. A key of an
    // unexpected type, and the failures of the element wrappers, throw.
    explicit XTRM_JobTicketContents(const t_JTJobTicketContents* pContents);
    XTRM_JobTicketContents(const XTRM_JobTicketContents& other);
    XTRM_JobTicketContents& operator=(const XTRM_JobTicketContents& other);
    ~XTRM_JobTicketContents();

    // Nothing while the contents is unchanged and no registered key holds
    // a value; otherwise the whole contents.
    void WriteTo(t_JTJobTicketContents* pContents) const;
    // The record's own carried fields: the three byte strings, the job
    // name, the 16-byte block, the two carried words of the 84-byte record,
    // the three carried values and the extension.
    static void CopyContentsRecord(t_JTJobTicketContents* pDest, const t_JTJobTicketContents* pSrc);

    // Single elements: a getter answers null (reported) when the element
    // is absent; a setter assigns into the held element or stores a copy.
    bool HasLayout() const { return m_layout != nullptr; }
    const XTRM_Layout* GetLayout() const { return Present(m_layout, L"HasLayout()", __LINE__); }
    void SetLayout(const XTRM_Layout& layout);
    bool HasFontPolicy() const { return m_fontPolicy != nullptr; }
    const XTRM_FontPolicy* GetFontPolicy() const { return Present(m_fontPolicy, L"HasFontPolicy()", __LINE__); }
    void SetFontPolicy(const XTRM_FontPolicy& fontPolicy);
    bool HasMediaSource() const { return m_mediaSource != nullptr; }
    const XTRM_MediaSource* GetMediaSource() const { return Present(m_mediaSource, L"HasMediaSource()", __LINE__); }
    void SetMediaSource(const XTRM_MediaSource& mediaSource);
    bool HasMediaUsage() const { return m_mediaUsage != nullptr; }
    const XTRM_MediaUsage* GetMediaUsage() const { return Present(m_mediaUsage, L"HasMediaUsage()", __LINE__); }
    void SetMediaUsage(const XTRM_MediaUsage& mediaUsage);
    bool HasColorantControl() const { return m_colorantControl != nullptr; }
    const XTRM_ColorantControl* GetColorantControl() const
    {
        return Present(m_colorantControl, L"HasColorantControl()", __LINE__);
    }
    void SetColorantControl(const XTRM_ColorantControl& colorantControl);
    bool HasFinishing() const { return m_finishing != nullptr; }
    const XTRM_Finishing* GetFinishing() const { return Present(m_finishing, L"HasFinishing()", __LINE__); }
    void SetFinishing(const XTRM_Finishing& finishing);
    bool HasRendering() const { return m_rendering != nullptr; }
    const XTRM_Rendering* GetRendering() const { return Present(m_rendering, L"HasRendering()", __LINE__); }
    void SetRendering(const XTRM_Rendering& rendering);
    bool HasTrapping() const { return m_trapping != nullptr; }
    const XTRM_Trapping* GetTrapping() const { return Present(m_trapping, L"HasTrapping()", __LINE__); }
    void SetTrapping(const XTRM_Trapping& trapping);

    // The archive data: read-only, or for update (the contents then counts
    // as changed, so the data is written back).
    bool HasArchiver() const { return m_archiver != nullptr; }
    const XTRM_Archiver* GetArchiver() const { return Present(m_archiver, L"HasArchiver()", __LINE__); }
    XTRM_Archiver* GetArchiver();
    void SetArchiver(const XTRM_Archiver& archiver);

    bool HasColorTable() const { return m_colorTable != nullptr; }
    const XTRM_ExtensionColorTable* GetColorTable() const
    {
        return Present(m_colorTable, L"HasColorTable()", __LINE__);
    }
    // Replaces any held table by a copy.
    void SetColorTable(const XTRM_ExtensionColorTable& colorTable);

    // Lists: the indexed getters answer the element in place, null
    // (reported) past the list; the adders append a copy.
    uint32_t GetNumDocuments() const { return static_cast<uint32_t>(m_documents.size()); }
    XTRM_Document* GetDocument(uint32_t iIndex);
    uint32_t AddDocument(const XTRM_Document& document);
    void ClearDocuments();
    uint32_t GetNumMarkDocuments() const { return static_cast<uint32_t>(m_markDocuments.size()); }
    XTRM_Document* GetMarkDocument(uint32_t iIndex);
    // The appended copy's single-name files without KVR_OriginalFileName
    // get their file name as that key.
    uint32_t AddMarkDocument(const XTRM_Document& document);
    void ClearMarkDocuments();
    uint32_t GetNumTrapRegions() const { return static_cast<uint32_t>(m_trapRegions.size()); }
    XTRM_TrapRegion* GetTrapRegion(uint32_t iIndex);
    void AddTrapRegion(const XTRM_TrapRegion& region);
    void ClearTrapRegions();

    // Named trapping-parameter sets, walked in name order.
    bool HasTrappingParams() const { return !m_mapTrappingParams.empty(); }
    uint32_t GetNumTrappingParams() const { return static_cast<uint32_t>(m_mapTrappingParams.size()); }
    // Inserts the set, or replaces the one held under the name.
    void AddTrappingParams(const RWCString& name, const XTRM_TrappingParam& params);
    TrappingParamsPosition GetFirstTrappingParams(RWCString& name, XTRM_TrappingParam& params) const;
    bool IsEndOfTrappingParams(TrappingParamsPosition position) const { return position == m_mapTrappingParams.end(); }
    TrappingParamsPosition GetNextTrappingParams(RWCString& name, XTRM_TrappingParam& params,
                                                 TrappingParamsPosition position) const;

    bool HasJobName() const { return !m_jobName.isNull(); }
    RWWString GetJobName() const { return Present(m_jobName, HasJobName(), L"HasJobName()", __LINE__); }
    void SetJobName(const RWWString& jobName) { Change(m_jobName, jobName); }

    // The registered contents keys (KVR_ImpositionDimensions ...
    // KVR_GenerateOptions), read, kept, copied and written back as a whole.
    using XTRM_RegisteredKeys::Registry;
    template <class Entry>
    const Entry& GetEntry(const char* key) const
    {
        return XTRM_RegisteredKeys::GetEntry<Entry>(key);
    }
    static XTRM_OptionTable Keys();

    // Default screens per colorant, filled by reading and copying only.
    using ScreenValues = std::map<RWCString, double>;
    using SpotFunctions = std::map<RWCString, RWCString>;
    bool HasDefaultScreenAngles() const { return !m_defaultScreenAngles.empty(); }
    bool HasDefaultScreenFrequencies() const { return !m_defaultScreenFrequencies.empty(); }
    bool HasDefaultSpotFunctions() const { return !m_defaultSpotFunctions.empty(); }
    size_t GetNumDefaultScreenAngles() const { return m_defaultScreenAngles.size(); }
    size_t GetNumDefaultScreenFrequencies() const { return m_defaultScreenFrequencies.size(); }
    size_t GetNumDefaultSpotFunctions() const { return m_defaultSpotFunctions.size(); }
    const ScreenValues& GetDefaultScreenAngles() const { return m_defaultScreenAngles; }
    const ScreenValues& GetDefaultScreenFrequencies() const { return m_defaultScreenFrequencies; }
    const SpotFunctions& GetDefaultSpotFunctions() const { return m_defaultSpotFunctions; }

    // Single settings. A getter of an absent setting is reported and
    // answers the empty value; the orientations answer the stored value
    // without a check.
    bool HasMediaNonPrintableMargin() const { return m_settings.mediaNonPrintableMargin.has_value(); }
    Rect GetMediaNonPrintableMargin() const;
    void SetMediaNonPrintableMargin(const Rect& margin);
    bool HasMediaOffset() const { return m_settings.mediaOffset.has_value(); }
    Point GetMediaOffset() const;
    void SetMediaOffset(const Point& offset);
    // 0 "No", 1 "Clockwise", 2 "CounterClockwise"; another value ends the
    // process.
    bool HasOrientToFit() const { return m_settings.orientToFit.has_value(); }
    int32_t GetOrientToFit() const;
    void SetOrientToFit(int32_t orientToFit);
    // Degrees: 0, 90, 180 or 270 (another value is reported, then stored).
    bool HasExtraOrientation() const { return m_settings.hasExtraOrientation; }
    int32_t GetExtraOrientation() const { return m_settings.extraOrientation; }
    void SetExtraOrientation(int32_t extraOrientation);
    bool HasTiffOrientation() const { return m_settings.hasTiffOrientation; }
    int32_t GetTiffOrientation() const { return m_settings.tiffOrientation; }
    void SetTiffOrientation(int32_t tiffOrientation);
    bool HasReduceToFit() const { return m_settings.reduceToFit != 0; }
    bool GetReduceToFit() const;
    void SetReduceToFit(bool reduceToFit);
    bool HasTiffCropToFit() const { return m_settings.tiffCropToFit != 0; }
    bool GetTiffCropToFit() const;
    void SetTiffCropToFit(bool tiffCropToFit);
    bool HasCenter() const { return m_settings.hasCenter; }
    void GetCenter(bool* centerX, bool* centerY) const;
    void SetCenter(bool centerX, bool centerY);
    bool HasTiffMirrorPrint() const { return m_settings.hasTiffMirrorPrint; }
    void GetTiffMirrorPrint(bool* MirrorWidth, bool* MirrorHeight) const;
    void SetTiffMirrorPrint(bool MirrorWidth, bool MirrorHeight);
    bool HasTiffOffset() const { return m_settings.tiffOffset.has_value(); }
    Point GetTiffOffset() const;
    void SetTiffOffset(const Point& offset);
    bool HasTiffCrop() const { return m_settings.tiffCrop.has_value(); }
    Rect GetTiffCrop() const;
    void SetTiffCrop(const Rect& crop);
    bool HasImpositionOffset() const { return m_settings.impositionOffset.has_value(); }
    Point GetImpositionOffset() const;
    void SetImpositionOffset(const Point& offset);
    bool HasCropPage() const { return m_settings.cropPage.has_value(); }
    bool GetCropPage() const;
    void SetCropPage(bool cropPage);

private:
    // The single settings; tri-states are 0 absent, 1 true, 2 false.
    struct Settings {
        std::optional<Rect> mediaNonPrintableMargin;
        std::optional<Point> mediaOffset;
        std::optional<int32_t> orientToFit;
        bool hasExtraOrientation = false;
        int32_t extraOrientation = 0;
        bool hasTiffOrientation = false;
        int32_t tiffOrientation = 0;
        int32_t reduceToFit = 0;
        int32_t tiffCropToFit = 0;
        bool hasCenter = false;
        bool centerX = false;
        bool centerY = false;
        bool hasTiffMirrorPrint = false;
        bool mirrorWidth = false;
        bool mirrorHeight = false;
        std::optional<Point> tiffOffset;
        std::optional<Rect> tiffCrop;
        std::optional<Point> impositionOffset;
        std::optional<bool> cropPage;
    };

    void ReadElements(const t_JTJobTicketContents& record);
    void WriteElements(t_JTJobTicketContents& record) const;
    // The extension level: registered keys, archiver and colour table,
    // default screens and single settings.
    void ReadExtension(const t_JTJobTicketContents& record);
    void ReadSettings(const XTRM_Extension& extension);
    void WriteExtension(t_JTJobTicketContents& record) const;
    void WriteSettings(XTRM_Extension& extension) const;

    XTRM_RecordImage<t_JTJobTicketContents, CopyContentsRecord> m_image;
    std::vector<XTRM_Document> m_documents;
    std::vector<XTRM_Document> m_markDocuments;
    XTRM_Owned<XTRM_Trapping> m_trapping;
    TrappingParamsMap m_mapTrappingParams;
    std::vector<XTRM_TrapRegion> m_trapRegions;
    XTRM_Owned<XTRM_ColorantControl> m_colorantControl;
    XTRM_Owned<XTRM_Rendering> m_rendering;
    XTRM_Owned<XTRM_Layout> m_layout;
    XTRM_Owned<XTRM_FontPolicy> m_fontPolicy;
    XTRM_Owned<XTRM_MediaSource> m_mediaSource;
    XTRM_Owned<XTRM_MediaUsage> m_mediaUsage;
    XTRM_Owned<XTRM_Finishing> m_finishing;
    RWWString m_jobName;
    XTRM_Owned<XTRM_Archiver> m_archiver;
    XTRM_Owned<XTRM_ExtensionColorTable> m_colorTable;
    ScreenValues m_defaultScreenAngles;
    ScreenValues m_defaultScreenFrequencies;
    SpotFunctions m_defaultSpotFunctions;
    Settings m_settings;
};

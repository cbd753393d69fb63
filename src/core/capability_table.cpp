// The capability table of the connection: every capability the source offers, with its
// container, values, default and supported messages, created in this order.

#include "core/twainds_freeimage.h"

#include "caps/container_bool.h"
#include "caps/container_fix32.h"
#include "caps/container_fix32_range.h"
#include "caps/container_string.h"
#include "common/console_log.h"
#include "common/data_source_files.h"
#include "device/configured_sensor.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// Messages of a read-only capability. W adds set and reset to them. MSG_QUERYSUPPORT reports these
// bits, and handleCapabilityMessage refuses messages whose bit is missing.
constexpr TW_INT32 R = TWQC_GET | TWQC_GETCURRENT | TWQC_GETDEFAULT;
constexpr TW_INT32 W = R | TWQC_SET | TWQC_RESET;

constexpr TW_UINT16 kSupportedCaps[] = {
    CAP_DEVICEONLINE, CAP_INDICATORS, CAP_ENABLEDSUIONLY, CAP_PAPERDETECTABLE,
    CAP_FEEDERENABLED, CAP_FEEDERLOADED, CAP_DUPLEX, CAP_DUPLEXENABLED, CAP_AUTOFEED,
    CAP_SUPPORTEDCAPS, CAP_SUPPORTEDDATS, CAP_UICONTROLLABLE, CAP_XFERCOUNT, ICAP_BITDEPTH,
    ICAP_BITORDER, ICAP_COMPRESSION, ICAP_FRAMES, ICAP_MAXFRAMES, ICAP_IMAGEFILEFORMAT,
    ICAP_PHYSICALHEIGHT, ICAP_PHYSICALWIDTH, ICAP_PIXELFLAVOR, ICAP_PIXELTYPE,
    ICAP_PLANARCHUNKY, ICAP_SUPPORTEDSIZES, ICAP_ORIENTATION, ICAP_ROTATION, ICAP_UNITS, ICAP_XFERMECH,
    ICAP_XNATIVERESOLUTION, ICAP_XRESOLUTION, ICAP_YNATIVERESOLUTION, ICAP_YRESOLUTION,
    ICAP_THRESHOLD, ICAP_CONTRAST, ICAP_BRIGHTNESS, ICAP_GAMMA, CAP_CUSTOMINTERFACEGUID,
    CUSTCAP_LONGDOCUMENT, CUSTCAP_DOCS_IN_ADF, CAP_CUSTOMDSDATA, CUSTCAP_POSTPROCESS_LEVEL,
    CUSTCAP_POSTPROCESS_USED, CAP_SERIALNUMBER,
};

// Packs the data group into the high word and the data argument type into the low word: DG_IMAGE
// (2) with DAT_IMAGEINFO (0x0101) gives 0x00020101.
constexpr TW_UINT32 control(TW_UINT16 dat) { return (DG_CONTROL << 16) | dat; }
constexpr TW_UINT32 image(TW_UINT16 dat) { return (DG_IMAGE << 16) | dat; }

constexpr TW_UINT32 kSupportedDats[] = {
    control(DAT_CALLBACK), control(DAT_CAPABILITY), control(DAT_CUSTOMDSDATA),
    control(DAT_ENTRYPOINT), control(DAT_EVENT), control(DAT_IDENTITY),
    control(DAT_PENDINGXFERS), control(DAT_SETUPFILEXFER), control(DAT_SETUPMEMXFER),
    control(DAT_STATUS), control(DAT_STATUSUTF8), control(DAT_USERINTERFACE),
    image(DAT_EXTIMAGEINFO), image(DAT_IMAGEINFO), image(DAT_IMAGELAYOUT),
    image(DAT_IMAGEFILEXFER), image(DAT_IMAGEMEMXFER), image(DAT_IMAGENATIVEXFER),
};

} // namespace

int CTWAINDS_FreeImage::createCapabilities()
{
    const char* creating = "CAP_SUPPORTEDCAPS";
    try {
        const bool twain2 = isTwain2Application();
        auto addInt = [this, &creating](const char* name, TW_UINT16 cap, TW_UINT16 itemType,
                                        TW_UINT16 getType, TW_INT32 msgs) {
            creating = name;
            auto c = std::make_unique<CTWAINContainerInt>(cap, itemType, getType, msgs);
            CTWAINContainerInt* raw = c.get();
            capabilities_[cap] = std::move(c);
            return raw;
        };
        auto addBool = [this, &creating, twain2](const char* name, TW_UINT16 cap, TW_INT32 msgs) {
            creating = name;
            auto c = std::make_unique<CTWAINContainerBool>(cap, twain2, msgs);
            CTWAINContainerBool* raw = c.get();
            capabilities_[cap] = std::move(c);
            return raw;
        };
        auto addFix32 = [this, &creating](const char* name, TW_UINT16 cap, TW_UINT16 getType,
                                          TW_INT32 msgs) {
            creating = name;
            auto c = std::make_unique<CTWAINContainerFix32>(cap, getType, msgs);
            CTWAINContainerFix32* raw = c.get();
            capabilities_[cap] = std::move(c);
            return raw;
        };
        auto addRange = [this, &creating](const char* name, TW_UINT16 cap, Fix32Range range) {
            creating = name;
            capabilities_[cap] = std::make_unique<CTWAINContainerFix32Range>(cap, range, W);
        };

        // The two lists answer every get message with an array.
        {
            auto caps = std::make_unique<CTWAINContainerInt>(CAP_SUPPORTEDCAPS, TWTY_UINT16, TWON_ARRAY, R, TWON_ARRAY, TWON_ARRAY);
            for (TW_UINT16 id : kSupportedCaps)
                caps->addValue(id);
            capabilities_[CAP_SUPPORTEDCAPS] = std::move(caps);
        }
        creating = "CAP_SUPPORTEDDATS";
        {
            auto dats = std::make_unique<CTWAINContainerInt>(CAP_SUPPORTEDDATS, TWTY_UINT32, TWON_ARRAY, R, TWON_ARRAY, TWON_ARRAY);
            for (TW_UINT32 dat : kSupportedDats)
                dats->addValue(static_cast<std::int32_t>(dat));
            capabilities_[CAP_SUPPORTEDDATS] = std::move(dats);
        }

        CTWAINContainerInt* c = nullptr;
        addInt("ICAP_COMPRESSION", ICAP_COMPRESSION, TWTY_UINT16, TWON_ENUMERATION, W)->addValue(TWCP_NONE, true);
        addInt("ICAP_PLANARCHUNKY", ICAP_PLANARCHUNKY, TWTY_UINT16, TWON_ENUMERATION, W)->addValue(TWPC_CHUNKY, true);
        c = addInt("ICAP_UNITS", ICAP_UNITS, TWTY_UINT16, TWON_ENUMERATION, W);
        c->addValue(TWUN_INCHES, true);
        for (int u : {TWUN_PIXELS, TWUN_CENTIMETERS, TWUN_PICAS, TWUN_POINTS, TWUN_TWIPS})
            c->addValue(u);
        c = addInt("ICAP_XFERMECH", ICAP_XFERMECH, TWTY_UINT16, TWON_ENUMERATION, W);
        c->addValue(TWSX_MEMORY);
        c->addValue(TWSX_FILE);
        c->addValue(TWSX_NATIVE, true);
        c = addInt("ICAP_PIXELTYPE", ICAP_PIXELTYPE, TWTY_UINT16, TWON_ENUMERATION, W);
        c->addValue(TWPT_BW);
        c->addValue(TWPT_GRAY, true);
        c->addValue(TWPT_RGB);
        addBool("CAP_UICONTROLLABLE", CAP_UICONTROLLABLE, R)->addValue(true, true);
        addBool("CAP_ENABLEDSUIONLY", CAP_ENABLEDSUIONLY, R)->addValue(true, true);
        addInt("CAP_XFERCOUNT", CAP_XFERCOUNT, TWTY_INT16, TWON_ONEVALUE, W)->addValue(-1, true);
        c = addInt("ICAP_BITORDER", ICAP_BITORDER, TWTY_UINT16, TWON_ENUMERATION, W);
        c->addValue(TWBO_LSBFIRST, true);
        c->addValue(TWBO_MSBFIRST);
        c = addInt("ICAP_IMAGEFILEFORMAT", ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWON_ENUMERATION, W);
        c->addValue(TWFF_BMP, true);
        c->addValue(TWFF_TIFF);
        addInt("ICAP_PIXELFLAVOR", ICAP_PIXELFLAVOR, TWTY_UINT16, TWON_ENUMERATION, W)->addValue(TWPF_CHOCOLATE, true);
        addInt("ICAP_ORIENTATION", ICAP_ORIENTATION, TWTY_UINT16, TWON_ENUMERATION, W)->addValue(TWOR_PORTRAIT, true);
        CTWAINContainerBool* b = addBool("CAP_DEVICEONLINE", CAP_DEVICEONLINE, R);
        b->addValue(true, true);
        b->addValue(false);
        b = addBool("CAP_INDICATORS", CAP_INDICATORS, W);
        b->addValue(true, true);
        b->addValue(false);
        addInt("ICAP_MAXFRAMES", ICAP_MAXFRAMES, TWTY_UINT16, TWON_ONEVALUE, W)->addValue(1, true);
        b = addBool("CAP_FEEDERENABLED", CAP_FEEDERENABLED, W);
        b->addValue(false);
        b->addValue(true, true);
        addInt("CAP_DUPLEX", CAP_DUPLEX, TWTY_UINT16, TWON_ONEVALUE, R)->addValue(TWDX_NONE, true);
        addBool("CAP_DUPLEXENABLED", CAP_DUPLEXENABLED, W)->addValue(false, true);
        b = addBool("CAP_FEEDERLOADED", CAP_FEEDERLOADED, R);
        b->addValue(true);
        b->addValue(false, true);
        b = addBool("CAP_AUTOFEED", CAP_AUTOFEED, W);
        b->addValue(true, true);
        b->addValue(false);
        addBool("CAP_PAPERDETECTABLE", CAP_PAPERDETECTABLE, R)->addValue(true, true);
        b = addBool("CUSTCAP_LONGDOCUMENT", CUSTCAP_LONGDOCUMENT, W);
        b->addValue(true);
        b->addValue(false, true);
        addInt("CUSTCAP_DOCS_IN_ADF", CUSTCAP_DOCS_IN_ADF, TWTY_UINT16, TWON_ONEVALUE, W)
            ->addValue(scanner_.maxDocuments, true);
        addBool("CAP_CUSTOMDSDATA", CAP_CUSTOMDSDATA, R)->addValue(true, true);
        // Both answer the scanner's values (lookupContainer); a set level goes to the scanner.
        c = addInt("CUSTCAP_POSTPROCESS_LEVEL", CUSTCAP_POSTPROCESS_LEVEL, TWTY_INT16, TWON_ENUMERATION, W);
        for (int level = 0; level <= CScanner_Kestrix::postProcessLevelCount(); ++level)
            c->addValue(level, level == scanner_.postProcessLevel());
        addInt("CUSTCAP_POSTPROCESS_USED", CUSTCAP_POSTPROCESS_USED, TWTY_INT16, TWON_ONEVALUE, R)->addValue(-1, true);

        // One bit-depth container per pixel type, outside the map. Grey also offers 16 bits: the
        // sensor's image at its full depth, for memory transfers and TIFF files.
        creating = "ICAP_BITDEPTH";
        for (auto [pixelType, depth] : {std::pair<int, int>{TWPT_BW, 1}, {TWPT_GRAY, 8}, {TWPT_RGB, 24}}) {
            auto depthContainer = std::make_unique<CTWAINContainerInt>(ICAP_BITDEPTH, TWTY_UINT16, TWON_ENUMERATION, W);
            depthContainer->addValue(depth, true);
            if (pixelType == TWPT_GRAY)
                depthContainer->addValue(16);
            bitDepthContainers_[static_cast<TW_UINT16>(pixelType)] = std::move(depthContainer);
        }

        creating = "CAP_CUSTOMINTERFACEGUID";
        {
            auto guid = std::make_unique<CTWAINContainerString>(CAP_CUSTOMINTERFACEGUID, TWTY_STR255, TWON_ONEVALUE, R);
            guid->addValue(DataSourceFiles::kInterfaceGuid, true);
            capabilities_[CAP_CUSTOMINTERFACEGUID] = std::move(guid);
        }
        // The sensor's serial number, read when asked (lookupContainer); empty without a sensor.
        creating = "CAP_SERIALNUMBER";
        {
            auto serial = std::make_unique<CTWAINContainerString>(CAP_SERIALNUMBER, TWTY_STR255, TWON_ONEVALUE, R);
            serial->addValue("", true);
            capabilities_[CAP_SERIALNUMBER] = std::move(serial);
        }
        addFix32("ICAP_GAMMA", ICAP_GAMMA, TWON_ONEVALUE, W)->addValue(1.0f, true);
        addRange("ICAP_THRESHOLD", ICAP_THRESHOLD, Fix32Range{0, 255, 1, 128});
        addRange("ICAP_CONTRAST", ICAP_CONTRAST, Fix32Range{-1000, 1000, 1, 0});
        addRange("ICAP_BRIGHTNESS", ICAP_BRIGHTNESS, Fix32Range{-1000, 1000, 1, 0});
        // Resolutions, physical size, paper sizes and frames describe the configured sensor, or
        // the test chart when there is none.
        const ConfiguredSensor sensor = configuredSensor(DataSourceFiles::buildDataFolder());
        createGeometryCapabilities(sensor.configured ? sensor.sensorSize : 0, creating);
    } catch (const std::bad_alloc&) {
        consoleLog(LogChannel::Error, LogLevel::Always, std::string("Could not create ") + creating,
                   LogPrefix::None);
        raiseCondition(TWCC_LOWMEMORY);
        return 1;
    }

    std::strcpy(fileName_, "sample.bmp");
    std::strcpy(defaultFileName_, "sample.bmp");

    int unit;
    float xres, yres;
    if (currentUnitsAndResolution(unit, xres, yres)) {
        consoleLog(LogChannel::Error, LogLevel::Always, "Could not getCurrentUnits", LogPrefix::None);
        raiseCondition(TWCC_BUMMER);
        return 1;
    }
    framesContainer_->setFrameUnits(unit, xres, yres);
    return 0;
}

/*
 * Translates between TWAIN numbers and the names of their constants, in both directions. The
 * groups of constants have separate static tables, because the same number means different things
 * in different groups: 1 is TWRC_FAILURE as a return code and MSG_GET as a message. The accessor
 * functions hand out views of these tables, and valueNames picks the one that fits a capability's
 * values. Lookups scan from the front and stop at the first match, so the order of entries decides
 * which of two names for one number is printed.
 */
#include "names.h"

#include "twain/twain.h"

#include <cstdio>

// Generated once from our TWAIN header's names; a name missing here is printed as a number.

namespace scan {
namespace {

// The # operator takes the argument as written, before macro expansion, so the text is the
// constant's name even where the header defines it as a macro for a number. The cast is there
// because a negative constant in braces would be rejected as a narrowing conversion; such a value
// is stored wrapped to unsigned and has to be looked up in that form.
#define N(x) {static_cast<unsigned>(x), #x}

// General, image and audio capabilities share one number space in TWAIN, so a single table can
// hold them without clashes. The CUSTCAP_ names at the end are not part of the TWAIN standard.
const NamedValue kCapabilities[] = {
    N(CAP_XFERCOUNT),
    N(ICAP_COMPRESSION),
    N(ICAP_PIXELTYPE),
    N(ICAP_UNITS),
    N(ICAP_XFERMECH),
    N(CAP_AUTHOR),
    N(CAP_CAPTION),
    N(CAP_FEEDERENABLED),
    N(CAP_FEEDERLOADED),
    N(CAP_TIMEDATE),
    N(CAP_SUPPORTEDCAPS),
    N(CAP_EXTENDEDCAPS),
    N(CAP_AUTOFEED),
    N(CAP_CLEARPAGE),
    N(CAP_FEEDPAGE),
    N(CAP_REWINDPAGE),
    N(CAP_INDICATORS),
    N(CAP_PAPERDETECTABLE),
    N(CAP_UICONTROLLABLE),
    N(CAP_DEVICEONLINE),
    N(CAP_AUTOSCAN),
    N(CAP_THUMBNAILSENABLED),
    N(CAP_DUPLEX),
    N(CAP_DUPLEXENABLED),
    N(CAP_ENABLEDSUIONLY),
    N(CAP_CUSTOMDSDATA),
    N(CAP_ENDORSER),
    N(CAP_JOBCONTROL),
    N(CAP_ALARMS),
    N(CAP_ALARMVOLUME),
    N(CAP_AUTOMATICCAPTURE),
    N(CAP_TIMEBEFOREFIRSTCAPTURE),
    N(CAP_TIMEBETWEENCAPTURES),
    N(CAP_CLEARBUFFERS),
    N(CAP_MAXBATCHBUFFERS),
    N(CAP_DEVICETIMEDATE),
    N(CAP_POWERSUPPLY),
    N(CAP_CAMERAPREVIEWUI),
    N(CAP_DEVICEEVENT),
    N(CAP_SERIALNUMBER),
    N(CAP_PRINTER),
    N(CAP_PRINTERENABLED),
    N(CAP_PRINTERINDEX),
    N(CAP_PRINTERMODE),
    N(CAP_PRINTERSTRING),
    N(CAP_PRINTERSUFFIX),
    N(CAP_LANGUAGE),
    N(CAP_FEEDERALIGNMENT),
    N(CAP_FEEDERORDER),
    N(CAP_REACQUIREALLOWED),
    N(CAP_BATTERYMINUTES),
    N(CAP_BATTERYPERCENTAGE),
    N(CAP_CAMERASIDE),
    N(CAP_SEGMENTED),
    N(CAP_CAMERAENABLED),
    N(CAP_CAMERAORDER),
    N(CAP_MICRENABLED),
    N(CAP_FEEDERPREP),
    N(CAP_FEEDERPOCKET),
    N(CAP_AUTOMATICSENSEMEDIUM),
    N(CAP_CUSTOMINTERFACEGUID),
    N(CAP_SUPPORTEDCAPSSEGMENTUNIQUE),
    N(CAP_SUPPORTEDDATS),
    N(CAP_DOUBLEFEEDDETECTION),
    N(CAP_DOUBLEFEEDDETECTIONLENGTH),
    N(CAP_DOUBLEFEEDDETECTIONSENSITIVITY),
    N(CAP_DOUBLEFEEDDETECTIONRESPONSE),
    N(CAP_PAPERHANDLING),
    N(CAP_INDICATORSMODE),
    N(CAP_PRINTERVERTICALOFFSET),
    N(CAP_POWERSAVETIME),
    N(CAP_PRINTERCHARROTATION),
    N(CAP_PRINTERFONTSTYLE),
    N(CAP_PRINTERINDEXLEADCHAR),
    N(CAP_PRINTERINDEXMAXVALUE),
    N(CAP_PRINTERINDEXNUMDIGITS),
    N(CAP_PRINTERINDEXSTEP),
    N(CAP_PRINTERINDEXTRIGGER),
    N(CAP_PRINTERSTRINGPREVIEW),
    N(CAP_SHEETCOUNT),
    N(ICAP_AUTOBRIGHT),
    N(ICAP_BRIGHTNESS),
    N(ICAP_CONTRAST),
    N(ICAP_CUSTHALFTONE),
    N(ICAP_EXPOSURETIME),
    N(ICAP_FILTER),
    N(ICAP_FLASHUSED),
    N(ICAP_GAMMA),
    N(ICAP_HALFTONES),
    N(ICAP_HIGHLIGHT),
    N(ICAP_IMAGEFILEFORMAT),
    N(ICAP_LAMPSTATE),
    N(ICAP_LIGHTSOURCE),
    N(ICAP_ORIENTATION),
    N(ICAP_PHYSICALWIDTH),
    N(ICAP_PHYSICALHEIGHT),
    N(ICAP_SHADOW),
    N(ICAP_FRAMES),
    N(ICAP_XNATIVERESOLUTION),
    N(ICAP_YNATIVERESOLUTION),
    N(ICAP_XRESOLUTION),
    N(ICAP_YRESOLUTION),
    N(ICAP_MAXFRAMES),
    N(ICAP_TILES),
    N(ICAP_BITORDER),
    N(ICAP_CCITTKFACTOR),
    N(ICAP_LIGHTPATH),
    N(ICAP_PIXELFLAVOR),
    N(ICAP_PLANARCHUNKY),
    N(ICAP_ROTATION),
    N(ICAP_SUPPORTEDSIZES),
    N(ICAP_THRESHOLD),
    N(ICAP_XSCALING),
    N(ICAP_YSCALING),
    N(ICAP_BITORDERCODES),
    N(ICAP_PIXELFLAVORCODES),
    N(ICAP_JPEGPIXELTYPE),
    N(ICAP_TIMEFILL),
    N(ICAP_BITDEPTH),
    N(ICAP_BITDEPTHREDUCTION),
    N(ICAP_UNDEFINEDIMAGESIZE),
    N(ICAP_IMAGEDATASET),
    N(ICAP_EXTIMAGEINFO),
    N(ICAP_MINIMUMHEIGHT),
    N(ICAP_MINIMUMWIDTH),
    N(ICAP_AUTODISCARDBLANKPAGES),
    N(ICAP_FLIPROTATION),
    N(ICAP_BARCODEDETECTIONENABLED),
    N(ICAP_SUPPORTEDBARCODETYPES),
    N(ICAP_BARCODEMAXSEARCHPRIORITIES),
    N(ICAP_BARCODESEARCHPRIORITIES),
    N(ICAP_BARCODESEARCHMODE),
    N(ICAP_BARCODEMAXRETRIES),
    N(ICAP_BARCODETIMEOUT),
    N(ICAP_ZOOMFACTOR),
    N(ICAP_PATCHCODEDETECTIONENABLED),
    N(ICAP_SUPPORTEDPATCHCODETYPES),
    N(ICAP_PATCHCODEMAXSEARCHPRIORITIES),
    N(ICAP_PATCHCODESEARCHPRIORITIES),
    N(ICAP_PATCHCODESEARCHMODE),
    N(ICAP_PATCHCODEMAXRETRIES),
    N(ICAP_PATCHCODETIMEOUT),
    N(ICAP_FLASHUSED2),
    N(ICAP_IMAGEFILTER),
    N(ICAP_NOISEFILTER),
    N(ICAP_OVERSCAN),
    N(ICAP_AUTOMATICBORDERDETECTION),
    N(ICAP_AUTOMATICDESKEW),
    N(ICAP_AUTOMATICROTATE),
    N(ICAP_JPEGQUALITY),
    N(ICAP_FEEDERTYPE),
    N(ICAP_ICCPROFILE),
    N(ICAP_AUTOSIZE),
    N(ICAP_AUTOMATICCROPUSESFRAME),
    N(ICAP_AUTOMATICLENGTHDETECTION),
    N(ICAP_AUTOMATICCOLORENABLED),
    N(ICAP_AUTOMATICCOLORNONCOLORPIXELTYPE),
    N(ICAP_COLORMANAGEMENTENABLED),
    N(ICAP_IMAGEMERGE),
    N(ICAP_IMAGEMERGEHEIGHTTHRESHOLD),
    N(ICAP_SUPPORTEDEXTIMAGEINFO),
    N(ICAP_FILMTYPE),
    N(ICAP_MIRROR),
    N(ICAP_JPEGSUBSAMPLING),
    N(ACAP_XFERMECH),
    N(CUSTCAP_LONGDOCUMENT),
    N(CUSTCAP_DOCS_IN_ADF),
};

// Serves ICAP_PIXELTYPE and ICAP_JPEGPIXELTYPE, which take the same constants, so an entry added
// here shows up for both.
const NamedValue kTwpt[] = {
    N(TWPT_BW),
    N(TWPT_GRAY),
    N(TWPT_RGB),
    N(TWPT_PALETTE),
    N(TWPT_CMY),
    N(TWPT_CMYK),
    N(TWPT_YUV),
    N(TWPT_YUVK),
    N(TWPT_CIEXYZ),
    N(TWPT_LAB),
    N(TWPT_SRGB),
    N(TWPT_SCRGB),
    N(TWPT_INFRARED),
};
// Shared by the image and the audio transfer mechanism through two rows in kValueNames.
const NamedValue kTwsx[] = {
    N(TWSX_NATIVE),
    N(TWSX_FILE),
    N(TWSX_MEMORY),
    N(TWSX_MEMFILE),
};
// TWUN_INCHES is 0, so a zeroed unit reads as inches and not as unset.
const NamedValue kTwun[] = {
    N(TWUN_INCHES),
    N(TWUN_CENTIMETERS),
    N(TWUN_PICAS),
    N(TWUN_POINTS),
    N(TWUN_TWIPS),
    N(TWUN_PIXELS),
    N(TWUN_MILLIMETERS),
};
// transferMemory also reaches these names, through valueNames(ICAP_COMPRESSION), to say which
// compression it had to refuse.
const NamedValue kTwcp[] = {
    N(TWCP_NONE),
    N(TWCP_PACKBITS),
    N(TWCP_GROUP31D),
    N(TWCP_GROUP31DEOL),
    N(TWCP_GROUP32D),
    N(TWCP_GROUP4),
    N(TWCP_JPEG),
    N(TWCP_LZW),
    N(TWCP_JBIG),
    N(TWCP_PNG),
    N(TWCP_RLE4),
    N(TWCP_RLE8),
    N(TWCP_BITFIELDS),
    N(TWCP_ZIP),
    N(TWCP_JPEG2000),
};
const NamedValue kTwpc[] = {
    N(TWPC_CHUNKY),
    N(TWPC_PLANAR),
};
// Used for the order of bits in the pixel data and, through ICAP_BITORDERCODES, for that in CCITT
// codes.
const NamedValue kTwbo[] = {
    N(TWBO_LSBFIRST),
    N(TWBO_MSBFIRST),
};
const NamedValue kTwff[] = {
    N(TWFF_TIFF),
    N(TWFF_PICT),
    N(TWFF_BMP),
    N(TWFF_XBM),
    N(TWFF_JFIF),
    N(TWFF_FPX),
    N(TWFF_TIFFMULTI),
    N(TWFF_PNG),
    N(TWFF_SPIFF),
    N(TWFF_EXIF),
    N(TWFF_PDF),
    N(TWFF_JP2),
    N(TWFF_JPX),
    N(TWFF_DEJAVU),
    N(TWFF_PDFA),
    N(TWFF_PDFA2),
    N(TWFF_PDFRASTER),
};
// Chocolate means that a zero pixel is the darkest shade, vanilla that it is the lightest.
const NamedValue kTwpf[] = {
    N(TWPF_CHOCOLATE),
    N(TWPF_VANILLA),
};
// Some sizes have two names for one number. The ISO and JIS names stand before the short ones, so
// TWSS_ISOB4 is printed rather than TWSS_B4, and TWSS_A4 rather than TWSS_A4LETTER; valueOf
// accepts either. Moving entries changes what is printed.
const NamedValue kTwss[] = {
    N(TWSS_NONE),
    N(TWSS_A4),
    N(TWSS_JISB5),
    N(TWSS_USLETTER),
    N(TWSS_USLEGAL),
    N(TWSS_A5),
    N(TWSS_ISOB4),
    N(TWSS_ISOB6),
    N(TWSS_USLEDGER),
    N(TWSS_USEXECUTIVE),
    N(TWSS_A3),
    N(TWSS_ISOB3),
    N(TWSS_A6),
    N(TWSS_C4),
    N(TWSS_C5),
    N(TWSS_C6),
    N(TWSS_4A0),
    N(TWSS_2A0),
    N(TWSS_A0),
    N(TWSS_A1),
    N(TWSS_A2),
    N(TWSS_A7),
    N(TWSS_A8),
    N(TWSS_A9),
    N(TWSS_A10),
    N(TWSS_ISOB0),
    N(TWSS_ISOB1),
    N(TWSS_ISOB2),
    N(TWSS_ISOB5),
    N(TWSS_ISOB7),
    N(TWSS_ISOB8),
    N(TWSS_ISOB9),
    N(TWSS_ISOB10),
    N(TWSS_JISB0),
    N(TWSS_JISB1),
    N(TWSS_JISB2),
    N(TWSS_JISB3),
    N(TWSS_JISB4),
    N(TWSS_JISB6),
    N(TWSS_JISB7),
    N(TWSS_JISB8),
    N(TWSS_JISB9),
    N(TWSS_JISB10),
    N(TWSS_C0),
    N(TWSS_C1),
    N(TWSS_C2),
    N(TWSS_C3),
    N(TWSS_C7),
    N(TWSS_C8),
    N(TWSS_C9),
    N(TWSS_C10),
    N(TWSS_USSTATEMENT),
    N(TWSS_BUSINESSCARD),
    N(TWSS_MAXSIZE),
    N(TWSS_A4LETTER),
    N(TWSS_B3),
    N(TWSS_B4),
    N(TWSS_B6),
    N(TWSS_B5LETTER),
};
// Portrait and landscape first: the names a source and its users know them by.
const NamedValue kTwor[] = {
    N(TWOR_PORTRAIT),
    N(TWOR_LANDSCAPE),
    N(TWOR_ROT0),
    N(TWOR_ROT90),
    N(TWOR_ROT180),
    N(TWOR_ROT270),
    N(TWOR_AUTO),
    N(TWOR_AUTOTEXT),
    N(TWOR_AUTOPICTURE),
};
const NamedValue kTwdx[] = {
    N(TWDX_NONE),
    N(TWDX_1PASSDUPLEX),
    N(TWDX_2PASSDUPLEX),
};
// TWFT_RED is 0 and TWFT_NONE is 3, so a zero names the red filter, not the absence of one.
const NamedValue kTwft[] = {
    N(TWFT_RED),
    N(TWFT_GREEN),
    N(TWFT_BLUE),
    N(TWFT_NONE),
    N(TWFT_WHITE),
    N(TWFT_CYAN),
    N(TWFT_MAGENTA),
    N(TWFT_YELLOW),
    N(TWFT_BLACK),
};
// As with the filters, 0 is a colour here: TWLS_RED, with TWLS_NONE at 3.
const NamedValue kTwls[] = {
    N(TWLS_RED),
    N(TWLS_GREEN),
    N(TWLS_BLUE),
    N(TWLS_NONE),
    N(TWLS_WHITE),
    N(TWLS_UV),
    N(TWLS_IR),
};
const NamedValue kTwif[] = {
    N(TWIF_NONE),
    N(TWIF_AUTO),
    N(TWIF_LOWPASS),
    N(TWIF_BANDPASS),
    N(TWIF_HIGHPASS),
    N(TWIF_TEXT),
    N(TWIF_FINELINE),
};
const NamedValue kTwov[] = {
    N(TWOV_NONE),
    N(TWOV_AUTO),
    N(TWOV_TOPBOTTOM),
    N(TWOV_LEFTRIGHT),
    N(TWOV_ALL),
};
const NamedValue kTwjc[] = {
    N(TWJC_NONE),
    N(TWJC_JSIC),
    N(TWJC_JSIS),
    N(TWJC_JSXC),
    N(TWJC_JSXS),
};
const NamedValue kTwfl[] = {
    N(TWFL_NONE),
    N(TWFL_OFF),
    N(TWFL_ON),
    N(TWFL_AUTO),
    N(TWFL_REDEYE),
};
const NamedValue kTwbr[] = {
    N(TWBR_THRESHOLD),
    N(TWBR_HALFTONE),
    N(TWBR_CUSTHALFTONE),
    N(TWBR_DIFFUSION),
    N(TWBR_DYNAMICTHRESHOLD),
};
const NamedValue kTwnf[] = {
    N(TWNF_NONE),
    N(TWNF_AUTO),
    N(TWNF_LONEPIXEL),
    N(TWNF_MAJORITYRULE),
};
const NamedValue kTwfr[] = {
    N(TWFR_BOOK),
    N(TWFR_FANFOLD),
};
const NamedValue kTwfa[] = {
    N(TWFA_NONE),
    N(TWFA_LEFT),
    N(TWFA_CENTER),
    N(TWFA_RIGHT),
};
const NamedValue kTwfo[] = {
    N(TWFO_FIRSTPAGEFIRST),
    N(TWFO_LASTPAGEFIRST),
};
const NamedValue kTwps[] = {
    N(TWPS_EXTERNAL),
    N(TWPS_BATTERY),
};
const NamedValue kTwlp[] = {
    N(TWLP_REFLECTIVE),
    N(TWLP_TRANSMISSIVE),
};
const NamedValue kTwde[] = {
    N(TWDE_CUSTOMEVENTS),
    N(TWDE_CHECKAUTOMATICCAPTURE),
    N(TWDE_CHECKBATTERY),
    N(TWDE_CHECKDEVICEONLINE),
    N(TWDE_CHECKFLASH),
    N(TWDE_CHECKPOWERSUPPLY),
    N(TWDE_CHECKRESOLUTION),
    N(TWDE_DEVICEADDED),
    N(TWDE_DEVICEOFFLINE),
    N(TWDE_DEVICEREADY),
    N(TWDE_DEVICEREMOVED),
    N(TWDE_IMAGECAPTURED),
    N(TWDE_IMAGEDELETED),
    N(TWDE_PAPERDOUBLEFEED),
    N(TWDE_PAPERJAM),
    N(TWDE_LAMPFAILURE),
    N(TWDE_POWERSAVE),
    N(TWDE_POWERSAVENOTIFY),
};
const NamedValue kTwlg[] = {
    N(TWLG_USERLOCALE),
    N(TWLG_DANISH),
    N(TWLG_DUTCH),
    N(TWLG_ENGLISH),
    N(TWLG_FRENCH_CANADIAN),
    N(TWLG_FINNISH),
    N(TWLG_FRENCH),
    N(TWLG_GERMAN),
    N(TWLG_ICELANDIC),
    N(TWLG_ITALIAN),
    N(TWLG_NORWEGIAN),
    N(TWLG_PORTUGUESE),
    N(TWLG_SPANISH),
    N(TWLG_SWEDISH),
    N(TWLG_ENGLISH_USA),
};

// Vendors number their own codes from TWRC_CUSTOMBASE upwards. Lookups compare whole values, so
// TWRC_CUSTOMBASE + 1 finds no entry and nameOr prints it as 0x8001.
const NamedValue kReturnCodes[] = {
    N(TWRC_CUSTOMBASE),
    N(TWRC_SUCCESS),
    N(TWRC_FAILURE),
    N(TWRC_CHECKSTATUS),
    N(TWRC_CANCEL),
    N(TWRC_DSEVENT),
    N(TWRC_NOTDSEVENT),
    N(TWRC_XFERDONE),
    N(TWRC_ENDOFLIST),
    N(TWRC_INFONOTSUPPORTED),
    N(TWRC_DATANOTAVAILABLE),
    N(TWRC_BUSY),
    N(TWRC_SCANNERLOCKED),
};
// A condition code gives the reason behind a return code such as TWRC_FAILURE. Both groups count
// from 0, so asking the wrong table yields a plausible but false name: 1 is TWCC_BUMMER here and
// TWRC_FAILURE there.
const NamedValue kConditionCodes[] = {
    N(TWCC_CUSTOMBASE),
    N(TWCC_SUCCESS),
    N(TWCC_BUMMER),
    N(TWCC_LOWMEMORY),
    N(TWCC_NODS),
    N(TWCC_MAXCONNECTIONS),
    N(TWCC_OPERATIONERROR),
    N(TWCC_BADCAP),
    N(TWCC_BADPROTOCOL),
    N(TWCC_BADVALUE),
    N(TWCC_SEQERROR),
    N(TWCC_BADDEST),
    N(TWCC_CAPUNSUPPORTED),
    N(TWCC_CAPBADOPERATION),
    N(TWCC_CAPSEQERROR),
    N(TWCC_DENIED),
    N(TWCC_FILEEXISTS),
    N(TWCC_FILENOTFOUND),
    N(TWCC_NOTEMPTY),
    N(TWCC_PAPERJAM),
    N(TWCC_PAPERDOUBLEFEED),
    N(TWCC_FILEWRITEERROR),
    N(TWCC_CHECKDEVICEONLINE),
    N(TWCC_INTERLOCK),
    N(TWCC_DAMAGEDCORNER),
    N(TWCC_FOCUSERROR),
    N(TWCC_DOCTOOLIGHT),
    N(TWCC_DOCTOODARK),
    N(TWCC_NOMEDIA),
};
// TWTY_INT8 is 0, so an item type that was never filled in is named TWTY_INT8 instead of showing
// up as a bare number.
const NamedValue kItemTypes[] = {
    N(TWTY_INT8),
    N(TWTY_INT16),
    N(TWTY_INT32),
    N(TWTY_UINT8),
    N(TWTY_UINT16),
    N(TWTY_UINT32),
    N(TWTY_BOOL),
    N(TWTY_FIX32),
    N(TWTY_FRAME),
    N(TWTY_STR32),
    N(TWTY_STR64),
    N(TWTY_STR128),
    N(TWTY_STR255),
    N(TWTY_STR1024),
    N(TWTY_UNI512),
    N(TWTY_HANDLE),
};
// The first four are the container formats a capability can arrive in; the other three merely
// share the prefix. The TWON_DONTCARE markers have no entry and are printed as numbers.
const NamedValue kContainerTypes[] = {
    N(TWON_ARRAY),
    N(TWON_ENUMERATION),
    N(TWON_ONEVALUE),
    N(TWON_RANGE),
    N(TWON_ICONID),
    N(TWON_DSMID),
    N(TWON_DSMCODEID),
};
// Requests such as MSG_GET and notifications such as MSG_XFERREADY share one numbering, so this
// table names what goes to the source as well as what comes back.
const NamedValue kMessages[] = {
    N(MSG_NULL),
    N(MSG_CUSTOMBASE),
    N(MSG_GET),
    N(MSG_GETCURRENT),
    N(MSG_GETDEFAULT),
    N(MSG_GETFIRST),
    N(MSG_GETNEXT),
    N(MSG_SET),
    N(MSG_RESET),
    N(MSG_QUERYSUPPORT),
    N(MSG_GETHELP),
    N(MSG_GETLABEL),
    N(MSG_GETLABELENUM),
    N(MSG_SETCONSTRAINT),
    N(MSG_XFERREADY),
    N(MSG_CLOSEDSREQ),
    N(MSG_CLOSEDSOK),
    N(MSG_DEVICEEVENT),
    N(MSG_OPENDSM),
    N(MSG_CLOSEDSM),
    N(MSG_OPENDS),
    N(MSG_CLOSEDS),
    N(MSG_USERSELECT),
    N(MSG_DISABLEDS),
    N(MSG_ENABLEDS),
    N(MSG_ENABLEDSUIONLY),
    N(MSG_PROCESSEVENT),
    N(MSG_ENDXFER),
    N(MSG_STOPFEEDER),
    N(MSG_CHANGEDIRECTORY),
    N(MSG_CREATEDIRECTORY),
    N(MSG_DELETE),
    N(MSG_FORMATMEDIA),
    N(MSG_GETCLOSE),
    N(MSG_GETFIRSTFILE),
    N(MSG_GETINFO),
    N(MSG_GETNEXTFILE),
    N(MSG_RENAME),
    N(MSG_COPY),
    N(MSG_AUTOMATICCAPTUREDIRECTORY),
    N(MSG_PASSTHRU),
    N(MSG_REGISTER_CALLBACK),
    N(MSG_RESETALL),
    N(MSG_SETTASK),
};
// TWAIN keeps these numbers distinct across the control, image and audio groups, so a lookup needs
// the DAT_ value alone and not its data group.
const NamedValue kDataTypes[] = {
    N(DAT_NULL),
    N(DAT_CUSTOMBASE),
    N(DAT_CAPABILITY),
    N(DAT_EVENT),
    N(DAT_IDENTITY),
    N(DAT_PARENT),
    N(DAT_PENDINGXFERS),
    N(DAT_SETUPMEMXFER),
    N(DAT_SETUPFILEXFER),
    N(DAT_STATUS),
    N(DAT_USERINTERFACE),
    N(DAT_XFERGROUP),
    N(DAT_CUSTOMDSDATA),
    N(DAT_DEVICEEVENT),
    N(DAT_FILESYSTEM),
    N(DAT_PASSTHRU),
    N(DAT_CALLBACK),
    N(DAT_STATUSUTF8),
    N(DAT_CALLBACK2),
    N(DAT_METRICS),
    N(DAT_TWAINDIRECT),
    N(DAT_IMAGEINFO),
    N(DAT_IMAGELAYOUT),
    N(DAT_IMAGEMEMXFER),
    N(DAT_IMAGENATIVEXFER),
    N(DAT_IMAGEFILEXFER),
    N(DAT_CIECOLOR),
    N(DAT_GRAYRESPONSE),
    N(DAT_RGBRESPONSE),
    N(DAT_JPEGCOMPRESSION),
    N(DAT_PALETTE8),
    N(DAT_EXTIMAGEINFO),
    N(DAT_FILTER),
    N(DAT_AUDIOFILEXFER),
    N(DAT_AUDIOINFO),
    N(DAT_AUDIONATIVEXFER),
    N(DAT_ICCPROFILE),
    N(DAT_IMAGEMEMFILEXFER),
    N(DAT_ENTRYPOINT),
};
// These are bit flags, but a lookup compares the whole value: DG_CONTROL | DG_IMAGE is 3, matches
// no entry and is printed by nameOr as 0x0003.
const NamedValue kDataGroups[] = {
    N(DG_CONTROL),
    N(DG_IMAGE),
    N(DG_AUDIO),
    N(DG_MASK),
};

#undef N

// Ties a capability to the table its values are drawn from. It points at the table without owning
// it, which works because the tables are static.
struct ValueNames {
    unsigned cap;
    const NamedValue* names;
    // Kept beside the pointer, since the array's length is lost once it decays to one.
    std::size_t count;
};

// The division gives the number of entries only while table names the array itself; a pointer
// passed here would compile and give a wrong count.
#define V(cap, table) {static_cast<unsigned>(cap), table, sizeof table / sizeof table[0]}
// Several capabilities may share a table, but a second row for the same capability would never be
// reached, as valueNames stops at the first. A new table of constants has no effect on valueNames
// until it gets a row here.
const ValueNames kValueNames[] = {
    V(ICAP_PIXELTYPE, kTwpt),
    V(ICAP_JPEGPIXELTYPE, kTwpt),
    V(ICAP_XFERMECH, kTwsx),
    V(ACAP_XFERMECH, kTwsx),
    V(ICAP_UNITS, kTwun),
    V(ICAP_COMPRESSION, kTwcp),
    V(ICAP_PLANARCHUNKY, kTwpc),
    V(ICAP_BITORDER, kTwbo),
    V(ICAP_BITORDERCODES, kTwbo),
    V(ICAP_IMAGEFILEFORMAT, kTwff),
    V(ICAP_PIXELFLAVOR, kTwpf),
    V(ICAP_PIXELFLAVORCODES, kTwpf),
    V(ICAP_SUPPORTEDSIZES, kTwss),
    V(ICAP_ORIENTATION, kTwor),
    V(CAP_DUPLEX, kTwdx),
    V(ICAP_FILTER, kTwft),
    V(ICAP_LIGHTSOURCE, kTwls),
    V(ICAP_IMAGEFILTER, kTwif),
    V(ICAP_OVERSCAN, kTwov),
    V(CAP_JOBCONTROL, kTwjc),
    V(ICAP_FLASHUSED2, kTwfl),
    V(ICAP_BITDEPTHREDUCTION, kTwbr),
    V(ICAP_NOISEFILTER, kTwnf),
    V(ICAP_FLIPROTATION, kTwfr),
    V(CAP_FEEDERALIGNMENT, kTwfa),
    V(CAP_FEEDERORDER, kTwfo),
    V(CAP_POWERSUPPLY, kTwps),
    V(ICAP_LIGHTPATH, kTwlp),
    V(CAP_DEVICEEVENT, kTwde),
    V(CAP_LANGUAGE, kTwlg),
};
#undef V

// The length is deduced from the array's type, so it follows by itself when entries are added, and
// a plain pointer is refused by the compiler.
template <std::size_t N>
NameTable table(const NamedValue (&values)[N])
{
    return {values, N};
}

} // namespace

// This accessor and those after it return a pointer and a length by value. The entries are not
// copied, there is nothing to free, and the view stays good for the whole run of the program.
NameTable capabilityNames() { return table(kCapabilities); }
NameTable returnCodeNames() { return table(kReturnCodes); }
NameTable conditionCodeNames() { return table(kConditionCodes); }
NameTable itemTypeNames() { return table(kItemTypes); }
NameTable containerTypeNames() { return table(kContainerTypes); }
NameTable messageNames() { return table(kMessages); }
NameTable dataTypeNames() { return table(kDataTypes); }
NameTable dataGroupNames() { return table(kDataGroups); }

// Expects the capability's number, such as ICAP_UNITS, and returns a view of the table in its row.
NameTable valueNames(unsigned capability)
{
    for (const ValueNames& v : kValueNames)
        if (v.cap == capability)
            return {v.names, v.count};
    // With a count of 0 the lookups never touch the null pointer, so a caller can use the result
    // without testing it: nameOf finds nothing and nameOr falls back to the number.
    return {nullptr, 0};
}

// The pointer returned is a string literal from the table, so it needs no freeing and outlives the
// NameTable it was asked of.
const char* NameTable::nameOf(unsigned value) const
{
    // The first match wins: 0 in the orientation table gives TWOR_PORTRAIT, although TWOR_ROT0
    // further down has the same value.
    for (std::size_t i = 0; i < count; ++i)
        if (values[i].value == value)
            return values[i].name;
    return nullptr;
}

// The match is exact, including case and prefix: TWPT_GRAY is found, twpt_gray and GRAY are not.
// Where two names stand for one number, both are accepted. On failure value keeps what it held, so
// the caller has to test the result.
bool NameTable::valueOf(const std::string& name, unsigned& value) const
{
    for (std::size_t i = 0; i < count; ++i) {
        if (name == values[i].name) {
            value = values[i].value;
            return true;
        }
    }
    return false;
}

// Gives a printable text for whatever number comes in, which lets messages be put together without
// checking for unknown values first. The string holds its own copy, so it does not depend on the
// local buffer.
std::string nameOr(const NameTable& table, unsigned value)
{
    if (const char* name = table.nameOf(value))
        return name;
    // Room for 0x, eight hexadecimal digits and the closing zero, 11 characters in all for a
    // 32-bit unsigned.
    char buffer[16];
    // Four digits are a minimum and not a limit: 5 becomes 0x0005, while 0x12345 keeps its five
    // digits.
    std::snprintf(buffer, sizeof buffer, "0x%04X", value);
    return buffer;
}

} // namespace scan

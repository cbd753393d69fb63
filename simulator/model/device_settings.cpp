/*
 * Turns the virtual detector's settings into text and back, driven by a single table in which an
 * entry holds a key's place, its help text and a pair of functions that read and write one field
 * of the record. Loading walks the table once and lets an accepted environment value override the
 * file's, which in turn overrides the built-in default. Saving walks the same table, so a key
 * added there is loaded, reported and saved without further code. A value that is refused never
 * stops the load; it costs only that key and, if the caller wants it, a line of text.
 */
#include "model/device_settings.h"

#include "model/ini_file.h"
#include "platform/platform.h"

#include <cstdio>
#include <fstream>
#include <functional>

namespace sim {

// Joined to the work directory when loading, and also the prefix of each message about a value
// from the file.
const char* const kDeviceSettingsFile = "VirtualDetector.ini";

namespace {

// One key: where it lives, what it means, and how it reads and writes the record.
struct Key {
    // Entries of one section must stand together in the table, because writeDeviceSettings starts
    // a new heading whenever this text changes.
    const char* section;
    // Must be unique across all sections, not just its own: the environment variable is built from
    // the name alone, so two equal names would share one variable.
    const char* name;
    const char* help;
    // Returns false for text it refuses and must then leave the record untouched, since the load
    // message prints the field afterwards as the value kept.
    std::function<bool(DeviceSettings&, const std::string&)> read;
    std::function<std::string(const DeviceSettings&)> write;
};

// Builds the reader of a whole-number field from a pointer to member and an inclusive range: with
// 0 to 600000, the text 600000 is accepted and 600001 refused. Both limits must fit an int, as the
// value is narrowed after the check.
std::function<bool(DeviceSettings&, const std::string&)> intField(int DeviceSettings::*field, long long lo,
                                                                  long long hi)
{
    // Captures by value, because the parameters are gone by the time the table calls the function.
    return [=](DeviceSettings& s, const std::string& text) {
        long long v = 0;
        // Parsing comes first, and the range is tested in long long, so a number too large for an
        // int is refused here rather than cut down by the cast below.
        if (!IniFile::parseInteger(text, v) || v < lo || v > hi)
            return false;
        s.*field = int(v);
        return true;
    };
}

// The floating-point counterpart of intField, again with both limits included: for 50 to 70, the
// text 70 passes and 70.5 is refused.
std::function<bool(DeviceSettings&, const std::string&)> numberField(double DeviceSettings::*field, double lo,
                                                                     double hi)
{
    return [=](DeviceSettings& s, const std::string& text) {
        double v = 0;
        if (!IniFile::parseNumber(text, v) || v < lo || v > hi)
            return false;
        s.*field = v;
        return true;
    };
}

// Takes an integer rather than a word, and any value but 0 switches the field on, so 2 counts as 1
// and is saved as 1.
std::function<bool(DeviceSettings&, const std::string&)> boolField(bool DeviceSettings::*field)
{
    return [=](DeviceSettings& s, const std::string& text) {
        long long v = 0;
        if (!IniFile::parseInteger(text, v))
            return false;
        s.*field = v != 0;
        return true;
    };
}

// Stores the text unchanged, up to 511 bytes; empty text is accepted, which for the serial and the
// USB text selects the product's default.
std::function<bool(DeviceSettings&, const std::string&)> textField(std::string DeviceSettings::*field)
{
    return [=](DeviceSettings& s, const std::string& text) {
        if (text.size() > 511)
            return false;
        s.*field = text;
        return true;
    };
}

// Six significant digits without trailing zeros: 70 gives 70, 1234.567 gives 1234.57 and 1000000
// gives 1e+06. Text saved and loaded again therefore carries the rounded value.
std::string numberText(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

const std::vector<Key>& keys()
{
    // Built on the first call and shared by reference afterwards; the language makes this
    // initialisation happen once even if threads race for it.
    static const std::vector<Key> table = {
        {"Device", "Serial", "serial number; empty: the product's default", textField(&DeviceSettings::serial),
         [](const DeviceSettings& s) { return s.serial; }},
        {"Device", "Usb_Info", "text of the USB information attribute; empty: derived from the product",
         textField(&DeviceSettings::usbInfo), [](const DeviceSettings& s) { return s.usbInfo; }},
        {"Timing", "Connect_Ms", "time the connect command takes", intField(&DeviceSettings::connectMs, 0, 600000),
         [](const DeviceSettings& s) { return std::to_string(s.connectMs); }},
        {"Timing", "Command_Ms", "time of disconnect, correction option and user-memory commands",
         intField(&DeviceSettings::commandMs, 0, 600000),
         [](const DeviceSettings& s) { return std::to_string(s.commandMs); }},
        {"Timing", "Reset_Ms", "time the reset command takes", intField(&DeviceSettings::resetMs, 0, 600000),
         [](const DeviceSettings& s) { return std::to_string(s.resetMs); }},
        {"Timing", "Firmware_Ms", "time a firmware update takes", intField(&DeviceSettings::firmwareMs, 0, 600000),
         [](const DeviceSettings& s) { return std::to_string(s.firmwareMs); }},
        {"Timing", "Auto_Shot_Ms", "a shot arrives by itself this long after arming; 0 never",
         intField(&DeviceSettings::autoShotMs, 0, 86400000),
         [](const DeviceSettings& s) { return std::to_string(s.autoShotMs); }},
        {"Timing", "Readout_Ms", "time from the end of the exposure to the frame",
         intField(&DeviceSettings::readoutMs, 0, 600000),
         [](const DeviceSettings& s) { return std::to_string(s.readoutMs); }},
        {"Exposure", "Dose_uGy", "dose at the sensor (no object) of the automatic shot and of expose",
         numberField(&DeviceSettings::doseUGy, 0.0, 5000.0), [](const DeviceSettings& s) { return numberText(s.doseUGy); }},
        {"Exposure", "Dose_Rate", "dose rate of a shot in uGy/s; below the armed threshold it is not detected",
         numberField(&DeviceSettings::doseRate, 0.0, 1e6), [](const DeviceSettings& s) { return numberText(s.doseRate); }},
        {"Exposure", "Seed", "seed of the phantom texture and the noise; same seed, same frames",
         [](DeviceSettings& s, const std::string& text) {
             long long v = 0;
             // Parsed as a signed number, so a seed entered as text lies between 0 and the largest
             // long long, and the cast below cannot change it.
             if (!IniFile::parseInteger(text, v) || v < 0)
                 return false;
             s.seed = static_cast<unsigned long long>(v);
             return true;
         },
         [](const DeviceSettings& s) { return std::to_string(s.seed); }},
        {"Exposure", "Phantom", "dental (teeth and bone) or flat (no object: a flat-field exposure)",
         [](DeviceSettings& s, const std::string& text) {
             // The text is normalised before the comparison, so the words compared with it must
             // stay lower case. Any other word returns false before the field is assigned.
             const std::string t = IniFile::lower(IniFile::trim(text));
             if (t == "dental")
                 s.phantom = PhantomKind::Dental;
             else if (t == "flat")
                 s.phantom = PhantomKind::Flat;
             else
                 return false;
             return true;
         },
         [](const DeviceSettings& s) { return std::string(s.phantom == PhantomKind::Flat ? "flat" : "dental"); }},
        {"Exposure", "Restoration", "1: a metal filling in one crown", boolField(&DeviceSettings::restoration),
         [](const DeviceSettings& s) { return std::string(s.restoration ? "1" : "0"); }},
        {"Exposure", "Tube_kV", "tube voltage, 50 to 70 kV: the X-ray quanta per uGy (IEC 62220-1 RQA3 to RQA5)",
         numberField(&DeviceSettings::tubeKV, 50.0, 70.0), [](const DeviceSettings& s) { return numberText(s.tubeKV); }},
        {"Exposure", "Clean", "1: idealised frames (725 quanta per pixel and uGy, phantom sampled at pixel centres)",
         boolField(&DeviceSettings::clean), [](const DeviceSettings& s) { return std::string(s.clean ? "1" : "0"); }},
        {"Faults", "Refuse_Connect", "connect fails with this code; 0 off",
         intField(&DeviceSettings::refuseConnect, 0, 4999),
         [](const DeviceSettings& s) { return std::to_string(s.refuseConnect); }},
        {"Faults", "Hang_Command", "this command is accepted and never completes; 0 off",
         intField(&DeviceSettings::hangCommand, 0, 1 << 30),
         [](const DeviceSettings& s) { return std::to_string(s.hangCommand); }},
        {"Faults", "Stall_Command", "Invoke of this command returns only after Stall_Ms; 0 off",
         intField(&DeviceSettings::stallCommand, 0, 1 << 30),
         [](const DeviceSettings& s) { return std::to_string(s.stallCommand); }},
        {"Faults", "Stall_Ms", "how long Invoke of Stall_Command holds its caller",
         intField(&DeviceSettings::stallMs, 0, 1 << 30),
         [](const DeviceSettings& s) { return std::to_string(s.stallMs); }},
        {"Faults", "Reject_Attribute", "setting this attribute fails; 0 off",
         intField(&DeviceSettings::rejectAttribute, 0, 1 << 30),
         [](const DeviceSettings& s) { return std::to_string(s.rejectAttribute); }},
        {"Faults", "Reject_Attribute_Code", "the code it fails with",
         intField(&DeviceSettings::rejectAttributeCode, 2, 4999),
         [](const DeviceSettings& s) { return std::to_string(s.rejectAttributeCode); }},
        {"Faults", "Never_Expose", "1: shots are ignored, the detector stays armed",
         boolField(&DeviceSettings::neverExpose),
         [](const DeviceSettings& s) { return std::string(s.neverExpose ? "1" : "0"); }},
        {"Faults", "Drop_Offline_Ms", "armed this long, the detector goes offline; 0 off",
         intField(&DeviceSettings::dropOfflineMs, 0, 86400000),
         [](const DeviceSettings& s) { return std::to_string(s.dropOfflineMs); }},
        {"Faults", "Slow_Readout_Ms", "added to the read-out time", intField(&DeviceSettings::slowReadoutMs, 0, 600000),
         [](const DeviceSettings& s) { return std::to_string(s.slowReadoutMs); }},
        {"Faults", "Image_Width", "width of the frames delivered; 0: the product's",
         intField(&DeviceSettings::imageWidth, 0, 8192),
         [](const DeviceSettings& s) { return std::to_string(s.imageWidth); }},
        {"Faults", "Image_Height", "height of the frames delivered; 0: the product's",
         intField(&DeviceSettings::imageHeight, 0, 8192),
         [](const DeviceSettings& s) { return std::to_string(s.imageHeight); }},
        {"Faults", "Report_Width", "value of the sensor-width attribute; 0: the product's",
         intField(&DeviceSettings::reportWidth, 0, 1 << 30),
         [](const DeviceSettings& s) { return std::to_string(s.reportWidth); }},
        {"Faults", "Answer_Twice", "1: every command completion, failure and frame is sent twice",
         boolField(&DeviceSettings::answerTwice),
         [](const DeviceSettings& s) { return std::string(s.answerTwice ? "1" : "0"); }},
    };
    return table;
}

// Upper-cases the ASCII letters and leaves digits and underscores as they are, so Dose_uGy becomes
// the prefix followed by DOSE_UGY. The section plays no part.
std::string environmentName(const char* key)
{
    std::string name = "KESTRIX_SIM_";
    for (const char* p = key; *p; ++p)
        name += char(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
    return name;
}

} // namespace

// Messages are appended to problems, one line per refused value, and text already there is kept.
// With a null pointer refused values are skipped silently.
DeviceSettings loadDeviceSettings(const std::string& workDirectory, std::string* problems)
{
    DeviceSettings s;
    IniFile ini;
    // A file that cannot be loaded is not reported as a problem; the defaults and the environment
    // then decide alone.
    const bool haveFile = ini.load(workDirectory + platform::pathSeparator() + kDeviceSettingsFile);
    for (const Key& k : keys()) {
        if (haveFile && ini.has(k.section, k.name)) {
            const std::string v = ini.text(k.section, k.name);
            // The reader has to stand before the test of problems: the other way round, a null
            // pointer would keep the value from being applied at all.
            if (!k.read(s, v) && problems)
                *problems += std::string(kDeviceSettingsFile) + ": " + k.section + "/" + k.name + " = \"" + v +
                             "\" is not accepted; kept " + k.write(s) + "\n";
        }
        const std::string env = environmentName(k.name);
        // Presence is asked apart from the value, so an empty value still goes to the reader and
        // can, for a text key, replace what the file gave.
        if (platform::hasEnvironment(env.c_str())) {
            const std::string v = platform::environment(env.c_str());
            // The value kept is the one in force before the variable: with Readout_Ms=500 in the
            // file and 700000 in the environment, the limit of 600000 refuses the latter and 500
            // stays.
            if (!k.read(s, v) && problems)
                *problems += env + " = \"" + v + "\" is not accepted; kept " + k.write(s) + "\n";
        }
    }
    return s;
}

// Replaces an existing file with the complete table, defaults included. The directory must already
// exist, since opening a stream does not create it.
bool writeDeviceSettings(const std::string& path, const DeviceSettings& settings)
{
    std::ofstream out(path, std::ios::trunc);
    if (!out)
        return false;
    out << "; Settings of the virtual detector of this work directory.\n"
           "; Each key can be overridden by the environment variable KESTRIX_SIM_<KEY>.\n";
    // Starts empty, which matches no section in the table, so the first key always gets its
    // heading.
    std::string section;
    for (const Key& k : keys()) {
        if (section != k.section) {
            section = k.section;
            out << "\n[" << section << "]\n";
        }
        // The help text becomes a comment line above its key and so must not contain a line break,
        // or its second line would lack the semicolon.
        out << "; " << k.help << "\n" << k.name << "=" << k.write(settings) << "\n";
    }
    // Flushing before the result is taken brings a failed write of buffered text into the return
    // value; left to the destructor, it would go unnoticed. An earlier failure also shows, because
    // the stream's error state persists.
    return bool(out.flush());
}

// The number is inserted without padding, so 650 gives KX650-000001.
std::string defaultSerial(int productNumber) { return "KX" + std::to_string(productNumber) + "-000001"; }

std::string defaultUsbInfo(int productNumber)
{
    // The decimal digits are placed after 0x0 as they stand, without conversion to hexadecimal:
    // 650 gives 0x0650. The usual four-digit form thus needs a three-digit product number.
    return "USB 2.0 High-Speed, VID 0x4B58, PID 0x0" + std::to_string(productNumber) + ", bus 1 port 1";
}

} // namespace sim

/*
 * Links a work directory's configuration file to one of the built-in products, in both directions.
 * readProductConfig checks the file, takes the product number from it through IniFile and looks it
 * up in a constant table; configTemplate produces the lines of such a file for a given product.
 * The look-ups return pointers into that table, which stay valid for the whole run and must not be
 * freed.
 */
#include "model/product.h"

#include "fpdsys/fpdsys.h"
#include "model/ini_file.h"

#include <filesystem>
#include <system_error>

namespace sim {

namespace {

// Each entry starts with the shared SensorProduct data, followed by the pixel pitch in
// millimetres.
const Product kProducts[] = {
    {kSmallSensor, 0.02},
    {kLargeSensor, 0.02},
};

} // namespace

const Product* productByNumber(int number)
{
    for (const Product& p : kProducts)
        if (p.number == number)
            return &p;
    return nullptr;
}

const Product* productBySize(int sensorSize)
{
    for (const Product& p : kProducts)
        if (p.sensorSize == sensorSize)
            return &p;
    return nullptr;
}

int readProductConfig(const std::string& configPath, const Product*& product)
{
    // Reset before any check, so the caller holds null after every failure.
    product = nullptr;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(configPath, ec))
        return FPD_ERR_CONFIG_MISSING;
    // A detector configuration is a few hundred bytes: a huge file is not one.
    const auto size = std::filesystem::file_size(configPath, ec);
    // The size is checked before loading, because IniFile would quietly cut a file past its own
    // limit and still report success.
    if (ec || size > (1u << 20))
        return FPD_ERR_PRODUCT_MISMATCH;
    IniFile ini;
    if (!ini.load(configPath))
        return FPD_ERR_CONFIG_MISSING;
    // A missing key and a value that is no number both become -1, so they share the path of an
    // unknown product.
    const long long number = ini.integer("System", "Cfg_ProductNo", -1);
    // Both look-ups must know the number; it is narrowed to int only after the first has accepted
    // it.
    product = sensorProductByNumber(number) ? productByNumber(int(number)) : nullptr;
    return product ? FPD_OK : FPD_ERR_PRODUCT_MISMATCH;
}

std::vector<std::string> configTemplate(const Product& product)
{
    // Product 111 writes "key=value"; product 146 a blank on each side of "=" (and nothing
    // after it when the value is empty).
    struct Entry {
        const char* key;
        const char* value111;
        const char* value146;
    };
    // A null value111 marks a section header, whose key is the whole line. Every other entry needs
    // both values non-null, since either may be turned into a std::string; an empty string stands
    // for a key without a value.
    static const Entry entries[] = {
        {"[System]", nullptr, nullptr},
        {"Cfg_DetectorImp", "E4S", "E4S"},
        {"Cfg_ConnImp", "ConnUSBfifo", "ConnUSBfifo"},
        {"Cfg_CaliImp", "CaliImpl", "CaliImpl"},
        {"Cfg_LogLevel", "1", "1"},
        {"Cfg_ProductNo", "111", "146"},
        {"Cfg_SN", "", ""},
        {"Cfg_ProtocolEdition", "5", "5"},
        {"[Connection]", nullptr, nullptr},
        {"Cfg_USBConnStr", "", ""},
        {"[Calibration]", nullptr, nullptr},
        {"Cfg_OffsetAlarmMinute", "10", "10"},
        {"Cfg_GainAlarmTime", "180", "180"},
        {"Cfg_DefectAlarmTime", "180", "180"},
        {"Cfg_CaliValidity_PreWarnMinute", "5", "5"},
        {"Cfg_CaliValidity_Enable", "1", "1"},
        {"Cfg_DefaultSubset", "", "Default"},
        {"Cfg_DefaultCorrectOption", "131072", "0"},
        {"[SDK]", nullptr, nullptr},
        {"Cfg_ClearAcqParam_DelayTime", "1000", "1000"},
        {"Cfg_FWUpdTimeOut", "2000", "2000"},
        {"Cfg_ResetTimeout", "20", "20"},
        {"Cfg_TemperatureHighThreshold", "65535", "65535"},
        {"Cfg_AllowMismatchSN", "0", "0"},
        {"Cfg_FwAllowedDefectPoints", "1500000", "1500000"},
    };
    std::vector<std::string> lines;
    // Selects both the value column and the spacing, so the two always match. The product number
    // comes out as "Cfg_ProductNo=111" or "Cfg_ProductNo = 146", and an empty serial as "Cfg_SN="
    // or "Cfg_SN =".
    const bool spaced = product.number == kLargeSensor.number;
    for (const Entry& e : entries) {
        if (!e.value111) {
            lines.emplace_back(e.key);
            continue;
        }
        const std::string value = spaced ? e.value146 : e.value111;
        if (!spaced)
            lines.push_back(std::string(e.key) + "=" + value);
        else
            lines.push_back(std::string(e.key) + " =" + (value.empty() ? "" : " " + value));
    }
    // The lines carry no line endings; the writer has to add them.
    return lines;
}

} // namespace sim

// CAP_DEVICEONLINE: whether the configured sensor answers. Before the enable (state 4) the
// source opens the sensor's work directory that the operator chose and connects to it, so a
// program can check the sensor before the patient is positioned; the connection is kept for
// the acquisition. Later states only read the session's state: an acquisition may be running.

#include "common/data_source_files.h"
#include "core/twainds_freeimage.h"

#include <QStringList>

namespace {

// The work directory the main window will select: the line of "workdir_path.txt" that
// "datasource.ini" names (WorkDir/SelectedID, the first line when it names none); empty when no
// sensor is configured.
std::string configuredWorkDirectory(const std::string& dataFolder)
{
    const DataSourceFiles files(dataFolder);
    QStringList lines;
    if (!files.readSourceList(lines) || lines.isEmpty())
        return std::string();
    int selected = 0;
    IniFile settings(files.settingsFile());
    const int id = settings.value("WorkDir/SelectedID", 0).toInt();
    if (id >= 0 && id < lines.size())
        selected = id;
    return lines[selected].toUtf8().toStdString();
}

} // namespace

bool CTWAINDS_FreeImage::deviceOnline()
{
    if (state_.load() != 4)
        return scanner_.isDeviceOnline();
    if (scanner_.workDirectory().empty() && ui_) {
        const std::string configured = configuredWorkDirectory(ui_->dataFolder());
        if (configured.empty())
            return false; // no sensor configured: the test chart is no device
        scanner_.openWorkDirectory(configured);
        sensorOpenedBeforeEnable_ = true;
    }
    return !scanner_.workDirectory().empty() && scanner_.connectSensor() == 0 && scanner_.isDeviceOnline();
}

// Enabling and disabling the source: the user interface opens at enable and closes at disable.
// The acquisition itself is started from the user interface, never by the enable.

#include "common/console_log.h"
#include "common/data_source_files.h"
#include "core/capability_values.h"
#include "core/transfer_format.h"
#include "device/configured_sensor.h"
#include "core/twainds_freeimage.h"

// What can be known before the sensor is armed is checked here, not after the exposure: a
// bitmap (the native transfer, a BMP file) holds 1, 8 or 24 bits per pixel, so a 16-bit grey
// image could only be refused at its transfer, after the patient had the dose.
bool CTWAINDS_FreeImage::negotiatedImageTransferable()
{
    std::int32_t mechanism = TWSX_NATIVE, bitDepth = 8, format = TWFF_BMP;
    if (!currentIntValue(*this, ICAP_XFERMECH, mechanism) || !currentIntValue(*this, ICAP_BITDEPTH, bitDepth))
        return true; // nothing known to refuse; the transfer decides
    const bool bitmap = mechanism == TWSX_NATIVE ||
                        (mechanism == TWSX_FILE && currentIntValue(*this, ICAP_IMAGEFILEFORMAT, format) && format == TWFF_BMP);
    if (!bitmap || transfer_format::dibHoldsBitDepth(static_cast<std::uint32_t>(bitDepth)))
        return true;
    consoleLog(LogChannel::Error, LogLevel::Always,
               "MSG_ENABLEDS refused: a " + std::to_string(bitDepth) + "-bit image cannot be delivered " +
                   (mechanism == TWSX_NATIVE ? "by the native transfer" : "in a BMP file") +
                   "; use the memory transfer or a TIFF file");
    raiseCondition(TWCC_BADVALUE);
    return false;
}

TW_UINT16 CTWAINDS_FreeImage::enableSource(pTW_USERINTERFACE pData)
{
    if (state_.load() != 4)
        return refuse(TWCC_SEQERROR);
    // An acquisition thread that never ended is still inside the scanner: no second one.
    if (ui_ && ui_->leftThreadBehind())
        return refuse(TWCC_OPERATIONERROR);
    if (!negotiatedImageTransferable())
        return TWRC_FAILURE;
    std::int32_t count = -1;
    if (!currentIntValue(*this, CAP_XFERCOUNT, count))
        count = -1;
    {
        auto lock = lockTransferInfo();
        cancelRequested_.store(false);
        closeRequestHeld_.store(false);
        automaticCloseAsked_.store(false);
        pendingXfers_.Count = static_cast<TW_UINT16>(count);
        pendingXfers_.EOJ = 0;
        documentNumber_ = 0;
        pageNumber_ = 0;
        state_.store(5);
    }
    // The source always shows its own user interface; the application sees that.
    pData->ShowUI = 1;
    const TW_USERINTERFACE request{1, pData->ModalUI, pData->hParent};
    if (!ui_ || ui_->openUserInterface(request, false) != 0) {
        state_.store(4);
        return refuse(TWCC_OPERATIONERROR);
    }
    return TWRC_SUCCESS;
}

TW_UINT16 CTWAINDS_FreeImage::enableSourceUIOnly(pTW_USERINTERFACE pData)
{
    if (state_.load() != 4)
        return refuse(TWCC_SEQERROR);
    state_.store(5);
    pData->ShowUI = 1;
    const TW_USERINTERFACE request{1, pData->ModalUI, pData->hParent};
    if (!ui_ || ui_->openUserInterface(request, true) != 0) {
        state_.store(4);
        return refuse(TWCC_OPERATIONERROR);
    }
    return TWRC_SUCCESS;
}

// In state 6 the waiting image is discarded first. The bridge closes outside the transfer lock:
// it may wait for an acquisition thread that is itself about to take it.
TW_UINT16 CTWAINDS_FreeImage::disableSource()
{
    {
        auto lock = lockTransferInfo();
        closeRequestHeld_.store(false); // the application closes the session itself
        if (state_.load() == 6) {
            TW_PENDINGXFERS discarded{};
            discardPendingTransfers(&discarded);
        }
        if (state_.load() != 5)
            return refuse(TWCC_SEQERROR);
    }
    const bool stuckBefore = ui_ && ui_->leftThreadBehind();
    if (ui_)
        ui_->closeUserInterface();
    // The operator may have chosen another sensor in the window: from state 4 on the
    // capabilities describe it (the windows are closed, nothing else reads them now).
    const ConfiguredSensor sensor = configuredSensor(DataSourceFiles::buildDataFolder());
    applySensorGeometry(sensor.configured ? sensor.sensorSize : 0);
    state_.store(4);
    // The windows are closed, but the acquisition did not end when told to stop and had to be
    // left running: the application hears of it.
    if (ui_ && !stuckBefore && ui_->leftThreadBehind())
        return refuse(TWCC_OPERATIONERROR);
    return TWRC_SUCCESS;
}

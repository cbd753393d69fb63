#pragma once

// The connection class: one per application. Adds to the base the capability table, the
// scanner object and (with the acquisition) the user-interface bridge, which it holds through
// the port of user_interface_port.h.

#include "caps/container_frame.h"
#include "caps/container_int.h"
#include "core/twainds_base.h"
#include "core/user_interface_port.h"
#include "device/scanner_kestrix.h"

// The sensor's one resolution (20 µm pixels) and its whole active area (size 1 or 2) in
// thousandths of an inch.
constexpr float kSensorResolutionDpi = 1270.0f;
InternalFrame sensorActiveArea(int sensorSize);

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>

class CTWAINDS_FreeImage : public CTWAINDS_Base {
public:
    // `application`: the identity that sent the first triplet (its DF_APP2 decides how the
    // boolean capabilities answer MSG_GET).
    explicit CTWAINDS_FreeImage(const TW_IDENTITY& application);
    ~CTWAINDS_FreeImage() override;

    void copySourceIdentity(pTW_IDENTITY identity) override;
    int createCapabilities() override;
    TW_UINT16 enableSource(pTW_USERINTERFACE pData) override;
    TW_UINT16 enableSourceUIOnly(pTW_USERINTERFACE pData) override;
    TW_UINT16 disableSource() override;
    TW_UINT16 fillImageInfo(pTW_IMAGEINFO pData) override;
    TW_UINT16 openSource(pTW_IDENTITY application) override;
    TW_UINT16 closeSource() override;
    TW_UINT16 fillSetupMemXfer(pTW_SETUPMEMXFER pData) override;
    TW_UINT16 filterEvent(pTW_EVENT pData) override;
    void wakeForDeferredNotification() override;
    TW_UINT16 finishTransfer(pTW_PENDINGXFERS pData) override;
    TW_UINT16 reportPendingTransfers(pTW_PENDINGXFERS pData) override;
    TW_UINT16 discardPendingTransfers(pTW_PENDINGXFERS pData) override;
    TW_UINT16 fetchImageData() override;

    TW_UINT16 onImageLayout(TW_UINT16 MSG, pTW_IMAGELAYOUT pData) override;
    // MSG_RESET also releases a close request held for the images it drops.
    TW_UINT16 onPendingXfers(TW_UINT16 MSG, pTW_PENDINGXFERS pData) override;
    // ICAP_ROTATION turns the sensor's frame (MSG_RESETALL turns it back); CAP_DEVICEONLINE
    // asked by the application connects the configured sensor first.
    TW_UINT16 onCapability(TW_UINT16 MSG, pTW_CAPABILITY pData) override;
    // ICAP_ROTATION's frame; the application's enhancement level to the scanner.
    TW_UINT16 applyDependencies(TW_UINT16 MSG, TW_UINT16 capability) override;
    // Copies the negotiated settings to the scanner before the operator's settings are
    // confirmed.
    bool notifyCloseOk() override;
    // The three capabilities read from the scanner are refreshed here on every look-up.
    CTWAINContainer* lookupContainer(TW_UINT16 capability) override;
    int checkValueBeforeSet(TW_UINT16 capability, TW_UINT16 conType, TW_MEMREF data) override;
    TW_UINT16 saveSettingsBlob(pTW_CUSTOMDSDATA pData) override;
    TW_UINT16 loadSettingsBlob(pTW_CUSTOMDSDATA pData) override;

    // Set by the user interface when the operator cancels; read by the transfers.
    void setCancelRequested(bool cancel) { cancelRequested_.store(cancel); }
    bool cancelRequested() const { return cancelRequested_.load(); }

    // The acquisition step the user interface runs (Scan, automatic start): hands the
    // negotiated values to the scanner and acquires. The bridge then announces the image.
    bool prepareAndAcquire();
    // After the scanner failed to acquire: its code's condition and text for DAT_STATUS and
    // DAT_STATUSUTF8.
    void noteScannerFailure();
    // Copies the negotiated capability values into the scanner's settings; false (with a log
    // line per value) when any of them cannot be read.
    bool prepareScanner();

    // The source's own request to be closed (the end of a run with "Show UI?" off, a failed
    // acquisition): never drops an announced image. In state 5 MSG_CLOSEDSREQ goes out at once;
    // while images are announced (states 6 and 7) it is held, and the bridge sends it when the
    // application has transferred or reset the last of them (sendHeldCloseRequest). Asked once
    // per run (from the start of prepareAndAcquire); later calls of the run do nothing.
    bool requestCloseWhenTransferred();
    // MSG_ENABLEDS: false (with the condition raised) for negotiated settings that no transfer
    // could deliver, checked before the sensor is armed.
    bool negotiatedImageTransferable();
    // CAP_DEVICEONLINE: in state 4 the configured sensor is opened and connected if need be;
    // false when none is configured, it is missing or it refuses to connect.
    bool deviceOnline();
    // CUSTCAP_POSTPROCESS_LEVEL's current value to the scanner (after MSG_SET or MSG_RESET).
    void applyPostProcessLevel();
    // True once after deviceOnline opened the work directory before an enable: the window then
    // keeps that session (and its connection) instead of opening the folder again.
    bool takeSensorOpenedBeforeEnable() { return sensorOpenedBeforeEnable_.exchange(false); }

    // The scanner and the bridge, for the user interface. ui() is null until a bridge is
    // attached (and when it could not be made).
    CScanner_Kestrix& scanner() { return scanner_; }
    UserInterfacePort* ui() const { return ui_.get(); }
    // The bridge of this connection, made by its creator right after the construction (the
    // entry point makes the windows' one); a null one leaves the connection without a user
    // interface, whose enable then fails. Destroyed first by the destructor.
    void attachUserInterface(OwnedUserInterface ui) { ui_ = std::move(ui); }

protected:
    // (Re)creates the geometry capabilities (resolutions, physical size, paper sizes, frames)
    // for a sensor size (1, 2) or the test chart (0). `creating` names the one being made.
    // Throws std::bad_alloc.
    void createGeometryCapabilities(int sensorSize, const char*& creating);
    // The geometry for what the scanner now acquires, when it changed (the operator chose
    // another work directory); false when it could not be made.
    bool applySensorGeometry(int sensorSize);
    // With a sensor: its frame and sensorArea_ become the active area turned by the current
    // ICAP_ROTATION (width and height exchanged for 90 and 270). False when it cannot be made.
    bool followRotation();

    // Settings blob: records of the current values, and restoring them.
    bool storeRecord(std::string& stream, TW_UINT16 capability);
    bool storeAllRecords(std::string& stream);
    bool restoreRecord(const std::string& stream, TW_UINT16 capability);
    bool restoreAllRecords(const std::string& stream);
    // A restored value this device does not offer that is left at its current value.
    bool keptForThisDevice(TW_UINT16 capability, float value) const;

    bool isTwain2Application() const { return (creationIdentity_.SupportedGroups & DF_APP2) != 0; }

    CScanner_Kestrix scanner_;
    std::map<TW_UINT16, std::unique_ptr<CTWAINContainerInt>> bitDepthContainers_;
    std::unique_ptr<CTWAINContainerFrame> framesContainer_;
    int geometrySensorSize_ = -1;  // what the geometry capabilities describe: 0 test chart
    TW_IDENTITY creationIdentity_;
    std::atomic<bool> cancelRequested_{false};
    std::atomic<bool> closeRequestHeld_{false};
    // The source asked (or holds its request) since the current run began: asked once.
    std::atomic<bool> automaticCloseAsked_{false};
    std::atomic<bool> sensorOpenedBeforeEnable_{false};
    // Sends the held close request through the bridge once nothing is announced any more.
    void releaseHeldCloseRequest();
    OwnedUserInterface ui_{nullptr, nullptr};
    // Size of the block imageData_ holds.
    std::uint64_t imageDataBytes_ = 0;
};

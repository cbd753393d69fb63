#pragma once

// One connection between an application and this data source: routes every triplet to its
// handler, keeps the TWAIN state (3 to 7) and refuses what the state does not allow, keeps the
// condition code for DAT_STATUS, and sends the notifications through the DSM.
//
// Every handler returns a TWAIN return code and stores its condition code with raiseCondition
// when it refuses; a refusal changes nothing else. The handlers (triplet_handlers.cpp,
// capability_messages.cpp) check in this order, the first failed check answering:
//
//   DAT_STATUS          null data (BADVALUE), message (BADPROTOCOL)
//   DAT_STATUSUTF8      message (BADPROTOCOL), null data, memory (LOWMEMORY)
//   DAT_EVENT           state for MSG_PROCESSEVENT (SEQERROR), null data, message
//   DAT_IDENTITY        message (BADPROTOCOL); MSG_GET: null data; MSG_OPENDS: open already
//                       (MAXCONNECTIONS), state, null data; MSG_CLOSEDS: state
//   DAT_PENDINGXFERS    message (BADPROTOCOL), then the operation: state, then null data
//                       (MSG_ENDXFER and MSG_GET answer a null record with TWRC_CHECKSTATUS
//                       after doing their work; MSG_RESET resets before it refuses null data)
//   DAT_CAPABILITY      null data, state for MSG_RESETALL, capability known
//                       (CAPUNSUPPORTED), then MSG_QUERYSUPPORT answers; message supported by
//                       the capability (CAPBADOPERATION), state for MSG_SET and MSG_RESET
//   DAT_USERINTERFACE   state by message, null data, message
//   DAT_SETUPFILEXFER   state by message (an unknown message: BADPROTOCOL), null data
//   DAT_SETUPMEMXFER    message, state, null data
//   DAT_XFERGROUP       null data, message
//   DAT_CUSTOMDSDATA    state for MSG_GET and MSG_SET, null data, message
//   DAT_ENTRYPOINT      message (null data clears the entry points)
//   DAT_IMAGEINFO       message, state, null data
//   DAT_IMAGELAYOUT     state by message, null data, message
//   DAT_IMAGEMEMXFER    message, state, null data
//   DAT_IMAGENATIVEXFER null data (in the routing), message, state
//   DAT_IMAGEFILEXFER   message, state
//   DAT_EXTIMAGEINFO    not supported (CAPUNSUPPORTED)
//
// Unknown data argument types answer TWCC_BADPROTOCOL in DG_CONTROL, TWCC_CAPUNSUPPORTED in
// DG_IMAGE and in any other group.
//
// Threads: triplets arrive on the application's thread; notifyTransferReady (and the
// acquisition around it) runs on the acquisition thread of the user interface. `state_` is
// atomic, and every compound change of the state together with imageInfo_, documentNumber_,
// pageNumber_ and pendingXfers_ happens under transferInfoMutex_ (see lockTransferInfo). That
// mutex is held only for those few fields, never while the user interface, the scanner or the
// DSM is called, so a notification may re-enter the source on the same or another thread.

#include "caps/container.h"
#include "caps/internal_frame.h"
#include "twain/twain.h"

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CTWAINDS_Base {
public:
    CTWAINDS_Base();
    virtual ~CTWAINDS_Base();
    CTWAINDS_Base(const CTWAINDS_Base&) = delete;
    CTWAINDS_Base& operator=(const CTWAINDS_Base&) = delete;

    // ---- Triplet handlers (the order of this table is fixed) ---------------------------------
    virtual TW_UINT16 dispatchTriplet(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT,
                                      TW_UINT16 MSG, TW_MEMREF pData);
    virtual TW_UINT16 onStatus(TW_UINT16 MSG, pTW_STATUS pData);
    // DAT_STATUSUTF8 / MSG_GET in any state: the text of the status the application passes
    // (the failed acquisition's own text for its condition), in new DSM memory.
    TW_UINT16 onStatusUtf8(TW_UINT16 MSG, pTW_STATUSUTF8 pData);
    virtual TW_UINT16 onEvent(TW_UINT16 MSG, pTW_EVENT pData);
    virtual TW_UINT16 onIdentity(pTW_IDENTITY pOrigin, TW_UINT16 MSG, pTW_IDENTITY pData);
    virtual TW_UINT16 onPendingXfers(TW_UINT16 MSG, pTW_PENDINGXFERS pData);
    virtual TW_UINT16 onCapability(TW_UINT16 MSG, pTW_CAPABILITY pData);
    virtual TW_UINT16 onUserInterface(TW_UINT16 MSG, pTW_USERINTERFACE pData);
    virtual TW_UINT16 onSetupFileXfer(TW_UINT16 MSG, pTW_SETUPFILEXFER pData);
    virtual TW_UINT16 onSetupMemXfer(TW_UINT16 MSG, pTW_SETUPMEMXFER pData);
    virtual TW_UINT16 onImageNativeXfer(TW_UINT16 MSG, pTW_HANDLE pData);
    virtual TW_UINT16 onImageFileXfer(TW_UINT16 MSG);
    virtual TW_UINT16 onImageMemXfer(TW_UINT16 MSG, pTW_IMAGEMEMXFER pData);
    virtual TW_UINT16 onImageLayout(TW_UINT16 MSG, pTW_IMAGELAYOUT pData);
    virtual TW_UINT16 onImageInfo(TW_UINT16 MSG, pTW_IMAGEINFO pData);
    virtual TW_UINT16 onExtImageInfo(TW_UINT16 MSG, TW_MEMREF pData);
    virtual TW_UINT16 onEntryPoint(TW_UINT16 MSG, pTW_ENTRYPOINT pData);
    virtual TW_UINT16 onXferGroup(TW_UINT16 MSG, pTW_UINT32 pData);
    virtual TW_UINT16 onCustomDsData(TW_UINT16 MSG, pTW_CUSTOMDSDATA pData);

    // ---- Supplied by the connection class --------------------------------------------------
    virtual void copySourceIdentity(pTW_IDENTITY identity) = 0;
    // 0 on success; otherwise the connection cannot be used and is destroyed.
    virtual int createCapabilities() = 0;
    virtual TW_UINT16 enableSource(pTW_USERINTERFACE pData) = 0;
    virtual TW_UINT16 enableSourceUIOnly(pTW_USERINTERFACE pData) = 0;
    virtual TW_UINT16 disableSource() = 0;
    virtual TW_UINT16 fillImageInfo(pTW_IMAGEINFO pData) = 0;
    virtual TW_UINT16 openSource(pTW_IDENTITY application) = 0;
    virtual TW_UINT16 closeSource() = 0;
    virtual TW_UINT16 fillSetupMemXfer(pTW_SETUPMEMXFER pData) = 0;
    virtual TW_UINT16 filterEvent(pTW_EVENT pData) = 0;
    virtual TW_UINT16 finishTransfer(pTW_PENDINGXFERS pData) = 0;
    virtual TW_UINT16 reportPendingTransfers(pTW_PENDINGXFERS pData) = 0;
    virtual TW_UINT16 discardPendingTransfers(pTW_PENDINGXFERS pData) = 0;
    virtual TW_UINT16 fetchImageData() = 0;

    // ---- Image transfers ----------------------------------------------------------------------
    virtual TW_UINT16 transferNative(pTW_HANDLE pData);
    virtual TW_UINT16 getSetupFileXfer(pTW_SETUPFILEXFER pData);
    virtual TW_UINT16 getDefaultSetupFileXfer(pTW_SETUPFILEXFER pData);
    virtual TW_UINT16 resetSetupFileXfer(pTW_SETUPFILEXFER pData);
    virtual TW_UINT16 setSetupFileXfer(pTW_SETUPFILEXFER pData);
    virtual TW_UINT16 transferFile();
    virtual TW_UINT16 transferMemoryStrip(pTW_IMAGEMEMXFER pData);

    // ---- Notifications to the application (through the DSM); true when delivered -----------
    virtual bool notifyTransferReady();
    virtual bool notifyCloseOk();
    virtual bool notifyCloseRequest();
    virtual bool notifyDeviceEvent();
    // Sends the notifications that wait for the application's thread (a DSM without entry
    // points); called from MSG_PROCESSEVENT.
    void deliverDeferredNotifications();

    virtual TW_UINT16 conditionCode() const;
    virtual void raiseCondition(TW_UINT16 condition);
    // A failed acquisition: its condition for DAT_STATUS and its text (UTF-8) for
    // DAT_STATUSUTF8, kept until the next acquisition starts. Empty text: forget the last one.
    void noteAcquisitionFailure(TW_UINT16 condition, const std::string& text);

    // ---- Capability negotiation hooks -------------------------------------------------------
    virtual CTWAINContainer* lookupContainer(TW_UINT16 capability);
    virtual TW_UINT16 refreshFrameUnits(CTWAINContainer* container);
    // 0 = accept, 1 = refuse, 2 = accepted after adjusting the value in `data`.
    virtual int checkValueBeforeSet(TW_UINT16 capability, TW_UINT16 conType, TW_MEMREF data);
    virtual TW_UINT16 convertForApplication(pTW_CAPABILITY capability);
    virtual TW_UINT16 convertFromApplication(pTW_CAPABILITY capability);
    virtual TW_UINT16 applyDependencies(TW_UINT16 MSG, TW_UINT16 capability);
    virtual bool clampFrame(InternalFrame& frame, bool& changed);
    virtual TW_UINT16 saveSettingsBlob(pTW_CUSTOMDSDATA pData);
    virtual TW_UINT16 loadSettingsBlob(pTW_CUSTOMDSDATA pData);

    // One capability message on one container (the part of onCapability after the look-up).
    TW_UINT16 handleCapabilityMessage(TW_UINT16 MSG, CTWAINContainer* container,
                                      pTW_CAPABILITY pData);
    // Current ICAP_UNITS, ICAP_XRESOLUTION and ICAP_YRESOLUTION (dots per inch). Returns true
    // when any of them cannot be read, with TWCC_OPERATIONERROR raised.
    bool currentUnitsAndResolution(int& unit, float& xres, float& yres);
    // A look-up for the source's own purposes: leaves the condition code as it was.
    CTWAINContainer* lookupContainerQuietly(TW_UINT16 capability);

    // ---- For the user interface and the tests of this class ----------------------------------
    TW_INT32 state() const { return state_.load(); }
    const TW_IDENTITY& identity() const { return identity_; }
    const TW_IDENTITY& appIdentity() const { return appIdentity_; }

protected:
    // The bitmap of the native transfer and of BMP files, built from imageData_ in new DSM
    // memory (null on failure, with the condition raised); and the TIFF file of the file
    // transfer. Both return a TWAIN return code.
    TW_UINT16 buildDib(TW_HANDLE& handle);
    TW_UINT16 writeTiffFile();
    // imageInfo_ as it is now, read under the transfer lock.
    TW_IMAGEINFO announcedImageInfo() const
    {
        auto lock = lockTransferInfo();
        return imageInfo_;
    }
    // False when the announced image has a bit depth that a bitmap cannot hold (16-bit grey).
    bool announcedImageFitsDib();
    // True when the current ICAP_BITORDER is TWBO_MSBFIRST.
    bool bitOrderMsbFirst();
    // The image's resolutions in dots per inch, as bitmaps and TIFF files store them: those of
    // the announced image (the sensor's own for sensor images), else the current
    // ICAP_XRESOLUTION / ICAP_YRESOLUTION.
    void imageDotsPerInch(float& x, float& y);

    // Stores `condition` and returns TWRC_FAILURE: the usual end of a refusal.
    TW_UINT16 refuse(TW_UINT16 condition);
    bool stateIn(std::initializer_list<TW_INT32> allowed) const;
    // TWRC_SUCCESS for MSG_GET in one of `states` with a record; otherwise the refusal, checked
    // in that order (message, state, null data).
    TW_UINT16 acceptGet(TW_UINT16 MSG, std::initializer_list<TW_INT32> states, const void* pData);
    // Moves the state from `from` to `to` only if it still is `from` (the acquisition thread
    // may move it meanwhile); false when it was not.
    bool transitionState(TW_INT32 from, TW_INT32 to);
    // Guards imageInfo_, documentNumber_, pageNumber_, pendingXfers_ and state changes that go
    // with them (recursive: fillImageInfo runs under it). Hold it briefly; never across a call
    // into the UI, the scanner's acquisition
    // or the DSM.
    std::unique_lock<std::recursive_mutex> lockTransferInfo() const
    {
        return std::unique_lock<std::recursive_mutex>(transferInfoMutex_);
    }

    std::map<TW_UINT16, std::unique_ptr<CTWAINContainer>> capabilities_;
    std::atomic<TW_UINT16> conditionCode_{TWCC_SUCCESS};
    TW_IDENTITY identity_;
    TW_IDENTITY appIdentity_;
    std::atomic<TW_INT32> state_{3};
    char fileName_[256];
    char defaultFileName_[256];
    TW_IMAGEINFO imageInfo_;
    // Dots per inch of the image imageInfo_ describes (0 before the first image); kept apart
    // because imageInfo_ holds them in the current unit, which loses them in pixels.
    float imageXDpi_ = 0;
    float imageYDpi_ = 0;
    TW_INT32 documentNumber_ = 0;
    TW_INT32 pageNumber_ = 0;
    TW_PENDINGXFERS pendingXfers_;
    TW_INT32 rowsTransferred_ = 0;
    TW_HANDLE imageData_ = nullptr;
    mutable std::recursive_mutex transferInfoMutex_;
    // With a sensor: its whole active area, the only frame it acquires (a frame alike it is
    // taken as it, any other refused). None for the test chart.
    std::optional<InternalFrame> sensorArea_;

private:
    // Sends `msg` to the application through the DSM, or defers it (deliverDeferredNotifications).
    bool deliver(TW_UINT16 msg);
    // Notifications of an earlier enable that the application never came to fetch.
    void dropDeferredNotifications();
    struct Deferred {
        TW_UINT16 msg;
        std::chrono::steady_clock::time_point since;
    };
    std::mutex deferredMutex_;
    std::vector<Deferred> deferred_;
    std::mutex failureMutex_; // the two below: written on the acquisition thread
    TW_UINT16 failureCondition_ = TWCC_SUCCESS;
    std::string failureText_;
};

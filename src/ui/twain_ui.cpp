/*
 * Runs a connection's user interface without windows by turning its operations into calls on the
 * connection that owns the bridge. Opening stores the request, a completed acquisition announces
 * the image, and closing forgets both; announced_ carries that state to requestCloseSource, which
 * uses it to decide whether to cancel. The capability helpers read the containers directly, but
 * write through the connection's capability operation.
 */
#include "ui/twain_ui.h"

#include "caps/container_bool.h"
#include "caps/container_int.h"
#include "common/dsm_link.h"
#include "core/twainds_freeimage.h"
#include "common/data_source_files.h"

#include <new>

CTWAIN_UI::CTWAIN_UI(CTWAINDS_FreeImage* owner) : connection_(owner), dataFolder_(DataSourceFiles::buildDataFolder()) {}

CTWAIN_UI::~CTWAIN_UI() = default;

TW_UINT16 CTWAIN_UI::openUserInterface(TW_USERINTERFACE userInterface, bool settingsOnly)
{
    request_ = userInterface;
    setupOnly_ = settingsOnly;
    announced_ = userInterface.ShowUI == 0;
    return 0;
}

void CTWAIN_UI::closeUserInterface()
{
    announced_ = false;
    request_ = TW_USERINTERFACE{};
}

bool CTWAIN_UI::acquireImage()
{
    // A failed acquisition announces nothing and leaves announced_ as it was. After a success the
    // flag takes the result of the notification, not of the acquisition.
    if (!connection_->prepareAndAcquire())
        return false;
    announced_ = connection_->notifyTransferReady();
    return true;
}

bool CTWAIN_UI::acquireNextImage() { return connection_->scanner().acquireFrame(); }

void CTWAIN_UI::requestCloseSource()
{
    // The cancel flag is set before the notification goes out, so whatever the application does in
    // answer already finds it set.
    if (announced_)
        connection_->setCancelRequested(true);
    connection_->notifyCloseRequest();
}

void CTWAIN_UI::requestCloseWhenTransferred() { connection_->requestCloseWhenTransferred(); }

void CTWAIN_UI::deliverHeldCloseRequest() { connection_->notifyCloseRequest(); }

void CTWAIN_UI::sendHeldCloseRequest() { connection_->notifyCloseRequest(); }

void CTWAIN_UI::confirmCloseSource() { connection_->notifyCloseOk(); }

int CTWAIN_UI::showMessageBox(const std::string&, const std::string&) { return 0; }

bool CTWAIN_UI::processHostEvent(pTW_EVENT) { return false; }

void CTWAIN_UI::imageTransferred() {}

int CTWAIN_UI::capabilityCurrentIndex(TW_UINT16 capability)
{
    CTWAINContainer* container = connection_->lookupContainerQuietly(capability);
    return container ? container->currentIndex() : 0;
}

const std::vector<std::int32_t>* CTWAIN_UI::capabilitySupportedValues(TW_UINT16 capability)
{
    CTWAINContainer* container = connection_->lookupContainerQuietly(capability);
    // A dynamic_cast of null gives null, so an unknown capability reaches the final return, as
    // does a container of another type. The result points at the container's list, not at a copy.
    if (auto* integer = dynamic_cast<CTWAINContainerInt*>(container))
        return &integer->currentList();
    if (auto* boolean = dynamic_cast<CTWAINContainerBool*>(container))
        return &boolean->currentList();
    return nullptr;
}

// Exactly what an application's one-value MSG_SET does, dependencies included; the condition
// the set leaves behind is the window's business, not the application's.
bool CTWAIN_UI::setCapabilityValue(TW_UINT16 capability, int value)
{
    CTWAINContainer* container = connection_->lookupContainerQuietly(capability);
    if (!container)
        return false;
    DsmBlock block(sizeof(TW_ONEVALUE));
    auto* one = block.data<TW_ONEVALUE>();
    if (!one)
        return false;
    one->ItemType = container->itemType();
    // The value travels as 32 raw bits, so -1 becomes 0xFFFFFFFF; ItemType tells the receiver how
    // to read them.
    one->Item = static_cast<TW_UINT32>(value);
    block.unlock();
    TW_CAPABILITY set{capability, TWON_ONEVALUE, block.handle()};
    const TW_UINT16 result = connection_->onCapability(MSG_SET, &set);
    connection_->raiseCondition(TWCC_SUCCESS);
    return result == TWRC_SUCCESS || result == TWRC_CHECKSTATUS;
}


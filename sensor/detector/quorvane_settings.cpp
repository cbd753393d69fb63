// CQuorvane: delay time, trigger mode and trigger threshold of the detector.
//
// Each setter reads the attribute first and writes it only when it differs, and reports the old
// value, the SDK's answer and the value read back afterwards.

#include "mirelo/quorvane.h"

#include "detector/console.h"
#include "detector/sdk_binding.h"

namespace {

struct SettingTexts {
    const char* oldValue;
    const char* noChange;
    const char* result;
    const char* newValue;
};

// With a null sdk the current value counts as 0, so asking for 0 ends as "no change" with result
// 0, while asking for 5 returns FPD_ERR_NOT_LOADED. A failed read also gives 0 and takes the same
// path.
int changeSetting(mirelo::SdkBinding* sdk, int attribute, int wanted, const SettingTexts& t)
{
    const int before = sdk ? sdk->getAttrInt(attribute) : 0;
    mirelo::say("%s%d\n", t.oldValue, before);
    int result = 0;
    if (before == wanted)
        mirelo::say("%s\n", t.noChange);
    else
        result = sdk ? sdk->setAttr(attribute, wanted) : FPD_ERR_NOT_LOADED;
    mirelo::say("%s%s\n", t.result, sdk ? sdk->errorText(result).c_str() : "");
    // The value is read again rather than assumed, so the console shows what the detector holds. A
    // difference from the wanted value does not alter the return, which is the write's answer
    // alone.
    const int after = sdk ? sdk->getAttrInt(attribute) : 0;
    mirelo::say("%s%d\n", t.newValue, after);
    mirelo::say("\n");
    return result;
}

} // namespace

int CQuorvane::SetDelayTime(int delay)
{
    static const SettingTexts texts{"Old Delaytime is:", "There is no need to change DelayTime!",
                                    "Set Delaytime result:", "New Delaytime is:"};
    // Negative delays are raised to 0 before the comparison: -5 against a stored 0 writes nothing.
    return changeSetting(sdk.get(), FPD_ATTR_DELAY_TIME, delay < 0 ? 0 : delay, texts);
}

int CQuorvane::SetTriggerMode(int mode)
{
    // Other modes never reach the SDK, yet the return is 0, as after a successful write.
    if (mode != 6 && mode != 7) {
        mirelo::say("triggermode must b type 6 and 7\n");
        mirelo::say("\n");
        return 0;
    }
    static const SettingTexts texts{"Old Triggermode is:", "There is no need to change Triggermode!",
                                    "Set TriggerMode result:", "New Triggermode is:"};
    return changeSetting(sdk.get(), FPD_ATTR_TRIGGER_MODE, mode, texts);
}

int CQuorvane::SetTriggerThreshold(int threshold)
{
    static const SettingTexts texts{"Old TriggerThreshold is:",
                                    "There is no need to change TriggerThreshold!",
                                    "Set TriggerThreshold result:", "New TriggerThreshold is:"};
    // The threshold goes through without a range check; a refusal by the SDK comes back as the
    // return value.
    return changeSetting(sdk.get(), FPD_ATTR_TRIGGER_THRESHOLD, threshold, texts);
}

#include "upgrade/upgrade_messages.h"

#include "upgrade/upgrade_stream.h"

namespace trelvik {

std::string_view UpgradeResultMessage(int result)
{
    switch (result) {
    case kUpgradeAccepted:
        return Tr(kUpgradeSuccessMessage);
    case kUpgradeFormatRefused:
        return Tr(kUpgradeFormatErrorMessage);
    case kUpgradePackageTooLarge:
        return Tr(kUpgradeTooLargeMessage);
    case kUpgradeCancelled:
        return Tr(kUpgradeCancelledMessage);
    default:
        return Tr(kUpgradeNetworkErrorMessage);
    }
}

std::string UpgradeResultDetail(int result)
{
    switch (result) {
    case kUpgradeAccepted:
        return "device status 0: package accepted";
    case kUpgradeFormatRefused:
        return "device status 1: package format refused";
    case kUpgradeFileNotOpened:
        return "the package file cannot be opened";
    case kUpgradeEmptyPackage:
        return "the package file is empty";
    case kUpgradePackageTooLarge:
        return "the package is 4 GiB or larger";
    case kUpgradePackageReadFailed:
        return "the package file cannot be read whole";
    case kUpgradeResolveFailed:
        return "the host and port give no address";
    case kUpgradeSocketFailed:
        return "no socket with time-outs could be made";
    case kUpgradeConnectFailed:
        return "no connection (refused, or none within the connect time-out)";
    case kUpgradeNoAcknowledgement:
        return "no acknowledgement after the header";
    case kUpgradeSendFailed:
        return "a block of the package was not sent whole";
    case kUpgradeNoFinalReply:
        return "no final reply with the status between two at-signs";
    case kUpgradeCancelled:
        return "cancelled before the device's verdict";
    default:
        return "device status " + std::to_string(result);
    }
}

} // namespace trelvik

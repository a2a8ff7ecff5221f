#pragma once
// Which device a command of the main window acts on: from the rows selected in the
// device list and the form's 原IP, or why it refuses.
#include "discovery/device_record.h"
#include "discovery/device_target.h"
#include "upgrade/upgrade_batch.h"
#include "web/device_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelvik {

// What a row click puts into the form: the row's address as 原IP (read the lenient
// way), where that address came from, the MAC that picked it, and the check value.
// Nothing else of the form changes.
struct PickedRow {
    uint32_t origIp = 0;
    TargetOrigin origin = TargetOrigin::kUnsetField;
    std::string mac;
    uint8_t macCrc = 0;
    uint32_t replyFrom = 0; // where the row's reply came from (0: not known)
};
PickedRow PickRow(const DeviceRecord& row);

// 原IP as the form holds it, with where it came from. An address typed over the one
// a row click put there is the user's own, and no row's MAC picks the device then.
struct OrigIpField {
    uint32_t ip = 0;
    TargetOrigin origin = TargetOrigin::kUnsetField;
    std::string targetMac; // empty once typed over
    uint32_t replyFrom = 0; // the picked row's sender, where a unicast request goes; 0 once typed over

    void Take(const PickedRow& row)
    {
        ip = row.origIp;
        origin = row.origin;
        targetMac = row.mac;
        replyFrom = row.replyFrom;
    }
    // The field's content as the user left it.
    void Read(uint32_t shown)
    {
        if (shown != ip) {
            origin = TargetOrigin::kTypedByUser;
            targetMac.clear();
            replyFrom = 0;
        }
        ip = shown;
    }
};

// Why a row's address may not be a command's target; empty when it may. A text
// that is no strict dotted address is not refused here: it reaches no host.
std::string RowTargetRefusal(const DeviceRecord& row);

// The web commands' device: the first selected row (`rows` from the top), unless it
// was found only by WS-Discovery or its address may not be a target.
struct WebTargetChoice {
    std::optional<WebTarget> target; // none: no row selected, or refused
    std::string refusal;              // shown when not empty
};
WebTargetChoice ChooseWebTarget(const std::vector<DeviceRecord>& rows);

// The web page a row opens (its double click, 网页): the row's address and HTTP
// port as a URL, or why not. A row whose address may not be a target is refused;
// one without a dotted address or a usable port opens nothing, and says nothing.
struct WebPageChoice {
    std::optional<std::string> url;
    std::string refusal; // shown when not empty
};
WebPageChoice ChooseWebPage(const DeviceRecord& row);

// 升级's devices. With one row selected: the address the form last took in (原IP,
// which the user may have typed over) with the row's HTTP port; a 原IP never set
// reaches no device and fails as an unreachable one would, without connecting.
// With several: each row's own address and port. None selected, an ONVIF-only row,
// or a target address no device can hold: refused, nothing sent.
struct UpgradeTargetsChoice {
    std::vector<UpgradeTarget> targets;
    std::string refusal; // shown when not empty; then `targets` is empty
};
UpgradeTargetsChoice ChooseUpgradeTargets(const std::vector<DeviceRecord>& rows, uint32_t origIp,
                                          TargetOrigin origIpOrigin);

} // namespace trelvik

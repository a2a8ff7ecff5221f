#include "frontend/batch_preview.h"

#include "netconfig/new_address_rule.h"

namespace trelvik {

BatchSettingsCheck CheckBatchFields(const BatchSettings& settings, const std::vector<BatchEntry>& picked,
                                    bool withPlan)
{
    if (!withPlan)
        return CheckBatchSettings(settings, picked);
    BatchSettingsCheck check;
    if (CheckNetMask(settings.mask) != NewAddressFault::kNone) {
        check.fault = NewAddressFault::kMask;
        check.message = NewAddressFaultMessage(check.fault, 0, settings.mask, 0);
    }
    return check;
}

BatchPreview PreviewBatch(const BatchPreviewInput& input)
{
    BatchPreview preview;
    preview.entries = *input.picked;
    BatchSettingsCheck check;
    if (input.fieldsRead)
        check = CheckBatchFields(input.settings, *input.picked, input.planLines != nullptr);
    preview.fault = input.planFault.empty() ? check.message : input.planFault;
    bool ok = input.fieldsRead && check.fault == NewAddressFault::kNone && input.planFault.empty();
    if (ok && input.planLines) {
        BatchCheckReport unchecked;
        if (std::optional<PlanFileError> refused =
                PlanBatchFromLines(preview.entries, *input.listed, *input.planLines, input.settings, {}, unchecked)) {
            preview.fault = refused->message;
            ok = false;
            preview.entries = *input.picked;
        }
    } else if (ok) {
        PlanBatch(preview.entries, *input.listed, input.settings, {});
    }
    preview.runnable = ok;
    return preview;
}

} // namespace trelvik

#pragma once
// What the batch dialog shows before a run, decided once for every window: the
// fields' fault, the plan (by the fields, or by a loaded plan file) and whether
// 开始 may run.
#include "discovery/device_record.h"
#include "netconfig/address_batch.h"
#include "netconfig/plan_file.h"

#include <optional>
#include <string>
#include <vector>

namespace trelvik {

struct BatchPreviewInput {
    const std::vector<BatchEntry>* picked = nullptr;      // the devices as picked, before any plan
    const std::vector<DeviceRecord>* listed = nullptr;    // every listed row
    const std::vector<PlanLine>* planLines = nullptr;     // a loaded plan file's lines, if any
    std::string planFault;                                // why the last plan file was not loaded
    BatchSettings settings;                               // as read from the fields
    bool fieldsRead = false;                              // every field held an address (empty where allowed)
};

struct BatchPreview {
    std::vector<BatchEntry> entries; // what the list shows: planned when it may run, as picked otherwise
    std::string fault;               // shown under the fields; empty: none
    bool runnable = false;           // 开始 acts
};

// The fields' own fault: with a plan file its lines name the addresses, so only
// the mask is judged; without one, the settings against the picked devices.
BatchSettingsCheck CheckBatchFields(const BatchSettings& settings, const std::vector<BatchEntry>& picked,
                                    bool withPlan);

// The plan before a run; no address is checked here.
BatchPreview PreviewBatch(const BatchPreviewInput& input);

} // namespace trelvik

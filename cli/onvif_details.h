#pragma once

#include "discovery/device_record.h"
#include "onvif/onvif_client.h"

#include <vector>

namespace trelvik::cli {

struct CliContext;

// Asks each ONVIF row's camera its identity and clock (at most 8 cameras at a
// time, one request per camera at a time) and fills them in; the model column
// takes the camera's own model. A camera that could not be asked keeps its row,
// with the reason.
void FillOnvifDetails(std::vector<DeviceRecord>& rows, const CliContext& context, const OnvifTimeouts& timeouts);

} // namespace trelvik::cli

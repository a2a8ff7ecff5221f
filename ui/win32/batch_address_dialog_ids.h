// The 批量修改IP dialog's template and control ids, read by the resource compiler
// and by C++ alike: plain #defines only.
#pragma once

#define IDD_BATCH_ADDRESS 110
#define IDC_BATCH_START_LABEL 1101
#define IDC_BATCH_START 1102
#define IDC_BATCH_MASK_LABEL 1103
#define IDC_BATCH_MASK 1104
#define IDC_BATCH_GATEWAY_LABEL 1105
#define IDC_BATCH_GATEWAY 1106
#define IDC_BATCH_DNS_LABEL 1107
#define IDC_BATCH_DNS 1108
#define IDC_BATCH_FAULT 1109
#define IDC_BATCH_PLAN 1110
#define IDC_BATCH_RUN 1111
#define IDC_BATCH_LOAD_PLAN 1112

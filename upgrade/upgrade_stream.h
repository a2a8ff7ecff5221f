#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelvik {

// The MCTP upgrade stream as a device speaks it: header, acknowledgement,
// package bytes, final reply "@status@".

inline constexpr std::string_view kUpgradeHeaderFormat = "CMD:UPGRADE MCTP/1.0 CS\n@%u@\nEND\n";
inline constexpr std::string_view kUpgradeCommandLine = "CMD:UPGRADE MCTP/1.0 CS\n";
inline constexpr std::string_view kUpgradeHeaderEnd = "END\n";
inline constexpr std::size_t kUpgradeHeaderLimit = 127;   // longest header text
// Most package bytes per send: large writes cost a fraction of the CPU of small
// ones, and the bytes on the wire are the same. At this size a send costs what a
// plain sender's does; progress still comes many times a second.
inline constexpr std::size_t kUpgradeBlockBytes = 256 * 1024;
inline constexpr std::size_t kUpgradeBufferBytes = kUpgradeBlockBytes; // the transfer buffer
inline constexpr std::size_t kUpgradeReplyBytes = 1024;   // most bytes of one reply
// The header carries the size as an unsigned 32-bit number.
inline constexpr std::uint64_t kMaxUpgradePackageBytes = 0xFFFFFFFFull;

// Result codes of an upgrade. Any other number is the device's own status,
// passed on unchanged.
inline constexpr int kUpgradeAccepted = 0;              // device status: package taken
inline constexpr int kUpgradeFormatRefused = 1;         // device status: package format refused
inline constexpr int kUpgradeFileNotOpened = 102;       // the package file cannot be opened
inline constexpr int kUpgradeEmptyPackage = 103;        // size 0; no connection made
inline constexpr int kUpgradePackageTooLarge = 104;     // 4 GiB or more; no connection made
inline constexpr int kUpgradePackageReadFailed = 105;   // the file cannot be sized or read whole
inline constexpr int kUpgradeResolveFailed = 201;       // host and port give no address
inline constexpr int kUpgradeSocketFailed = 202;        // socket or its time-outs cannot be set up
inline constexpr int kUpgradeConnectFailed = 203;       // not connected within the connect time-out
inline constexpr int kUpgradeNoAcknowledgement = 204;   // nothing came back after the header
inline constexpr int kUpgradeSendFailed = 205;          // a block was not taken whole by one send
inline constexpr int kUpgradeCancelled = 206;           // stopped on request; the connection closed at once
inline constexpr int kUpgradeNoFinalReply = 400;        // no final reply, or one without two at-signs

// The header announcing a package of `size` bytes.
std::string FormatUpgradeHeader(std::uint32_t size);

// The result a final reply gives: the number right after the first at-sign
// (read like atoi, 0 without digits, clamped to int) when a second at-sign
// follows; kUpgradeNoFinalReply otherwise. The reply is text: it ends at the
// first zero byte.
int ParseUpgradeFinalReply(std::string_view reply);

} // namespace trelvik

// The debug dialog's signed downloads ([OPTION] Vavira): the unsigned
// sources of "\Firmware\7093\OriginalFW\" made into signed packages in
// memory (a package header signed through the signing library's `Sign_Hash`,
// the boot ISP and ISP images with key blocks and signatures of their own),
// downloaded, started and checked by the secure status the controller
// reports, and saved in "\File For Linux Tool\" for the separate Linux tool.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/fw_mode_switch.h"

namespace fwtools {

// Load addresses of the signed packages.
inline constexpr uint32_t kSignedLoadAddress = 0x40017000;
inline constexpr uint32_t kSignedIspAddress = 2147614720u;  // 0x80020000

// Package bodies: the buffers the sources are read into (zero fill behind a
// shorter file), and the part of the pretest image that is sent.
inline constexpr uint32_t kSignedMpispBody = 163840;
inline constexpr uint32_t kSignedDramSetBody = 7168;
inline constexpr uint32_t kSignedPretestBody = 145408;
inline constexpr uint32_t kPretestCodeBytes = 131072;
inline constexpr uint32_t kSignedIspBody = 656384;

// The builders. Each signs through `Sign_Hash` with the public key of
// `g_RSAPublicKeyBin` and key set 0; false when a signature could not be
// made (nothing usable is left in package then).
//
// Header of kind over body (MPISP, DRAMSET, pretest): header + body.
bool BuildSignedPackage(int kind, const std::vector<uint8_t>& body, std::vector<uint8_t>& package);
// The boot ISP image (14336 bytes) given its key block and its signature.
bool SignBootIspImage(std::vector<uint8_t>& bootImage, const uint8_t id[32]);
// The pretest body: the first 131072 bytes of the pretest image (zero
// filled), then the signed boot ISP image.
std::vector<uint8_t> PretestBody(const std::vector<uint8_t>& pretestImage,
                                 const std::vector<uint8_t>& signedBootIsp);
// The ISP image (656384 bytes) given its key block and signature, then its
// package: a kind-5 header over the image's first 1024 bytes and the rest.
bool BuildSignedIspPackage(std::vector<uint8_t>& image, std::vector<uint8_t>& package);

// The buttons' paths.
FwToolResult DownloadSignedMPISP(const FwToolContext& ctx);
FwToolResult OnButtonDLDramSet(const FwToolContext& ctx);
FwToolResult OnButtonDLPretest(const FwToolContext& ctx);
FwToolResult DownloadSignedISP(const FwToolContext& ctx);

}  // namespace fwtools

// The layout of CT-VOICE.DRV as this project makes it: real-mode code from
// its first byte (realmode/voice_driver/), entered by a far call there. The
// code begins with a short jump over a header that names the image: the
// signature, the version and a NUL-terminated description. The emulated PC
// recognises the signature and version at the far address the intro calls
// and answers the voice-driver functions natively.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats {

// The two bytes of the short jump come first; the header follows them.
inline constexpr std::size_t kDriverJumpSize = 2;
inline constexpr char kDriverSignature[8] = {'K', 'V', 'O', 'I', 'C', 'D', 'R', 'V'};
inline constexpr std::size_t kDriverSignatureOffset = kDriverJumpSize;
inline constexpr std::size_t kDriverMajorOffset = kDriverSignatureOffset + sizeof kDriverSignature;
inline constexpr std::size_t kDriverMinorOffset = kDriverMajorOffset + 1;
inline constexpr std::size_t kDriverDescriptionOffset = kDriverMinorOffset + 1;
inline constexpr std::uint8_t kDriverMajor = 1;
inline constexpr std::uint8_t kDriverMinor = 0;
inline constexpr char kDriverDescription[] = "KESTRAVO voice driver image";
// Where the header ends and the jump lands.
inline constexpr std::size_t kDriverHeaderSize =
    kDriverDescriptionOffset + sizeof kDriverDescription;
// The intro loads the image in one block of at most 64 KiB - 1.
inline constexpr std::size_t kDriverMaxImageSize = 65535;

}  // namespace formats

// A firmware that answers the host's reads of its ISP copies wrongly while
// the copies themselves stay whole in the flash, so that the ROM code still
// boots them: as a drive with failing firmware answers, each read with good
// status.
//
//   IspReadBack=Erased   ; every page of an ISP copy reads erased (0xFF)
//   IspReadBack=Random   ; every page of an ISP copy reads noise
//   IspReadBack=Cut      ; the copy reads whole up to the middle of its image,
//                        ; erased from there on
#pragma once

#include <cstdint>
#include <string>

namespace sim {

class RigFile;

enum class IspReadBack : uint8_t { kWhole, kErased, kRandom, kCut };

// Reads the key above from a drive's section: nullptr, or "IspReadBack"
// when its value is none of the three.
const char* ParseIspReadBackKey(const RigFile& file, const std::string& section, IspReadBack* out);

// Puts the fault into the `length` bytes a read of an ISP copy answered, at
// place `at` of the copy (its pages or units in the order the image lies in
// them); from place `middle` on the read lies past the middle of the image.
// seed tells the reads apart: the same read always gives the same noise.
void SpoilIspRead(IspReadBack fault, uint32_t at, uint32_t middle, uint32_t seed, uint8_t* bytes,
                  uint32_t length);

}  // namespace sim
